/*
 * Public C ABI of an external ASPI library.
 *
 * A library exports GetASPI32SupportInfo and SendASPI32Command with C linkage.
 * Requests use the classic 96-byte SRB layout on 32-bit builds; on 64-bit
 * builds the buffer pointer and the completion event are native
 * pointer-sized fields in the same order.
 *
 * Completion: SendASPI32Command returns 1 (SS_COMP) or another final status
 * when the request finished synchronously; it returns 0 (SS_PENDING) when the
 * request is still running, in which case the library later writes the final
 * status into SRB_Status and signals the eventfd descriptor stored in
 * SRB_PostProc (write of an 8-byte counter value of 1). A library that always
 * completes synchronously never signals the descriptor.
 */
#ifndef QUILLMARK_ASPI_H
#define QUILLMARK_ASPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Request codes. */
#define SC_HA_INQUIRY 0x00
#define SC_GET_DEV_TYPE 0x01
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03
#define SC_RESET_DEV 0x04
#define SC_GET_DISK_INFO 0x06

/* Request status values. */
#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82

/* Request flags. */
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_EVENT_NOTIFY 0x40

/* Target status byte values. */
#define STATUS_GOOD 0x00
#define STATUS_CHKCOND 0x02
#define STATUS_BUSY 0x08

#define SENSE_LEN 14

#pragma pack(push, 1)
/* Execute-SCSI-command request (request code 2). */
typedef struct SRB {
  uint8_t SRB_Cmd;       /* request code */
  uint8_t SRB_Status;    /* status, set by the library */
  uint8_t SRB_HaId;      /* host adapter number */
  uint8_t SRB_Flags;     /* SRB_DIR_IN / SRB_DIR_OUT / SRB_EVENT_NOTIFY */
  uint32_t SRB_Hdr_Rsvd; /* reserved, zero */
  uint8_t SRB_Target;    /* target number */
  uint8_t SRB_Lun;       /* logical unit number */
  uint16_t SRB_Rsvd1;    /* reserved, zero */
  uint32_t SRB_BufLen;   /* data length in bytes */
  void *SRB_BufPointer;  /* data buffer */
  uint8_t SRB_SenseLen;  /* sense length requested */
  uint8_t SRB_CDBLen;    /* CDB length: 6, 10, 12 or 16 */
  uint8_t SRB_HaStat;    /* host adapter status (reply) */
  uint8_t SRB_TargStat;  /* SCSI status byte (reply); 8 = busy */
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t SRB_PadPtr_; /* keeps the event field naturally aligned on 64-bit builds */
#endif
  void *SRB_PostProc;    /* completion event: an eventfd descriptor, see AspiSetEventFd */
  uint8_t SRB_Rsvd2[20]; /* reserved, zero */
  uint8_t CDBByte[16];   /* command descriptor block */
  uint8_t SenseArea[32]; /* sense data (reply) */
} SRB;

/* Host adapter inquiry (request code 0), same area read with its own layout. */
typedef struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;           /* byte 8: number of host adapters */
  uint8_t HA_SCSI_ID;         /* byte 9: adapter's own SCSI id */
  uint8_t HA_ManagerId[16];   /* bytes 10-25 */
  uint8_t HA_Identifier[16];  /* bytes 26-41 */
  uint8_t HA_Unique[16];      /* bytes 42-57 */
  uint16_t HA_Rsvd1;
} SRB_HAInquiry;

/* Get device type (request code 1). */
typedef struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;     /* byte 8 */
  uint8_t SRB_Lun;        /* byte 9 */
  uint8_t SRB_DeviceType; /* byte 10: peripheral device type */
  uint8_t SRB_Rsvd1;
} SRB_GDEVBlock;

/* Get disk info (request code 6). */
typedef struct SRB_GetDiskInfo {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;     /* byte 8 */
  uint8_t SRB_Lun;        /* byte 9 */
  uint8_t SRB_DriveFlags; /* byte 10 */
  uint8_t SRB_Int13HDriveInfo; /* byte 11: drive number, 0 = A: */
  uint8_t SRB_Heads;      /* byte 12 */
  uint8_t SRB_Sectors;    /* byte 13 */
  uint8_t SRB_Rsvd1[10];
} SRB_GetDiskInfo;
#pragma pack(pop)

/* Size of the request area a caller zeroes and hands over. */
#define ASPI_SRB_SIZE (sizeof(SRB))

#if UINTPTR_MAX <= 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(SRB) == 96, "SRB must be 96 bytes on 32-bit builds");
#else
_Static_assert(sizeof(SRB) == 96, "SRB must be 96 bytes on 32-bit builds");
#endif
#endif

/* The event field carries an eventfd descriptor; -1 (stored as 0) means none. */
static inline void AspiSetEventFd(SRB *srb, int fd) {
  srb->SRB_PostProc = (void *)(intptr_t)(fd + 1);
}
static inline int AspiGetEventFd(const SRB *srb) {
  return (int)((intptr_t)srb->SRB_PostProc) - 1;
}

typedef uint32_t (*GetASPI32SupportInfoFn)(void);
typedef uint32_t (*SendASPI32CommandFn)(void *srb);

uint32_t GetASPI32SupportInfo(void);
uint32_t SendASPI32Command(void *srb);

/* Optional: the path of a file whose exclusive advisory lock (flock) stands
 * for exclusive use of one drive across processes. Writes at most `size`
 * bytes including the terminating zero; returns 1 when the drive has such a
 * file, 0 when not. */
typedef uint32_t (*GetASPI32DriveLockPathFn)(uint8_t adapter, uint8_t target, uint8_t lun,
                                             char *path, uint32_t size);
#define ASPI_DRIVE_LOCK_PATH_ENTRY "GetASPI32DriveLockPath"

#ifdef __cplusplus
}
#endif

#endif /* QUILLMARK_ASPI_H */
