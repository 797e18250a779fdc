/* Compiled for a 32-bit target (clang -m32 -ffreestanding -fsyntax-only):
 * the request layouts keep their classic byte positions there. */
#include <stddef.h>
#include <stdint.h>

#include "quillmark/aspi.h"

/* The byte positions below hold only where pointers are 4 bytes, as the buffer pointer at 16 and
   the event at 24 each take four bytes before the next field. */
_Static_assert(sizeof(void *) == 4, "checked on a 32-bit target");
/* 96 bytes in total; CDBByte at 48 and SenseArea at 64 leave 16 bytes for the CDB. */
_Static_assert(sizeof(SRB) == 96, "SRB size");
_Static_assert(offsetof(SRB, SRB_Status) == 1, "status");
_Static_assert(offsetof(SRB, SRB_HaId) == 2, "adapter");
_Static_assert(offsetof(SRB, SRB_Flags) == 3, "flags");
_Static_assert(offsetof(SRB, SRB_Target) == 8, "target");
_Static_assert(offsetof(SRB, SRB_Lun) == 9, "lun");
_Static_assert(offsetof(SRB, SRB_BufLen) == 12, "data length");
_Static_assert(offsetof(SRB, SRB_BufPointer) == 16, "buffer");
_Static_assert(offsetof(SRB, SRB_SenseLen) == 20, "sense length");
_Static_assert(offsetof(SRB, SRB_CDBLen) == 21, "cdb length");
_Static_assert(offsetof(SRB, SRB_HaStat) == 22, "adapter status");
_Static_assert(offsetof(SRB, SRB_TargStat) == 23, "target status");
_Static_assert(offsetof(SRB, SRB_PostProc) == 24, "event");
_Static_assert(offsetof(SRB, SRB_Rsvd2) == 28, "reserved");
_Static_assert(offsetof(SRB, CDBByte) == 48, "cdb");
_Static_assert(offsetof(SRB, SenseArea) == 64, "sense");
/* The other request views share the first bytes of SRB, so their own fields begin at offset 8 or
   10. */
_Static_assert(offsetof(SRB_HAInquiry, HA_Count) == 8, "adapter count");
_Static_assert(offsetof(SRB_HAInquiry, HA_SCSI_ID) == 9, "adapter id");
_Static_assert(offsetof(SRB_HAInquiry, HA_ManagerId) == 10, "manager id");
_Static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26, "adapter identifier");
_Static_assert(offsetof(SRB_HAInquiry, HA_Unique) == 42, "adapter parameters");
_Static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10, "device type");
_Static_assert(offsetof(SRB_GetDiskInfo, SRB_DriveFlags) == 10, "drive flags");
_Static_assert(offsetof(SRB_GetDiskInfo, SRB_Int13HDriveInfo) == 11, "drive number");
_Static_assert(offsetof(SRB_GetDiskInfo, SRB_Heads) == 12, "heads");
_Static_assert(offsetof(SRB_GetDiskInfo, SRB_Sectors) == 13, "sectors");
