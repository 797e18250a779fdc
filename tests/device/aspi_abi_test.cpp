#include <gtest/gtest.h>

#include <cstddef>

#include "quillmark/aspi.h"

namespace {

TEST(AspiAbi, NativeLayoutKeepsFieldOrderAndViewPositions) {
  // The request views read the same area with fixed byte positions.
  static_assert(offsetof(SRB_HAInquiry, HA_Count) == 8);
  static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);
  static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
  static_assert(offsetof(SRB_GetDiskInfo, SRB_Int13HDriveInfo) == 11);
  static_assert(sizeof(SRB_HAInquiry) <= sizeof(SRB) && sizeof(SRB_GetDiskInfo) <= sizeof(SRB));
  // Pointer-sized fields in the classic order.
  static_assert(offsetof(SRB, SRB_BufLen) < offsetof(SRB, SRB_BufPointer));
  static_assert(offsetof(SRB, SRB_BufPointer) < offsetof(SRB, SRB_SenseLen));
  static_assert(offsetof(SRB, SRB_TargStat) < offsetof(SRB, SRB_PostProc));
  static_assert(offsetof(SRB, SRB_PostProc) < offsetof(SRB, CDBByte));
  static_assert(offsetof(SRB, SRB_PostProc) % alignof(void*) == 0);
  SRB srb{};
  EXPECT_EQ(AspiGetEventFd(&srb), -1);  // a zeroed request carries no event
  AspiSetEventFd(&srb, 0);
  EXPECT_EQ(AspiGetEventFd(&srb), 0);
  AspiSetEventFd(&srb, 42);
  EXPECT_EQ(AspiGetEventFd(&srb), 42);
}

}  // namespace
