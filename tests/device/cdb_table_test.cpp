/*
 * Checks that each command method of the device engine builds its CDB byte for byte, with the
 * expected request flags and transfer length. It also checks that READ CD refuses bad buffers
 * before sending, which commands treat a pending status as success, and the parameter data of two
 * write-direction commands. Each case is one call between Mark() and Sent(), which must show
 * exactly one command.
 */
#include <functional>

#include "aspi_fixture.h"

namespace qmk::device::testing {
namespace {

using engine::TSCSIDevice;
using Bytes = std::vector<uint8_t>;

// flags holds the request flags the library sees: 0x40 alone for commands without data, 0x48 with
// data in and 0x50 with data out, matching ASPI's event-notify, direction-in and direction-out
// bits.
struct TCdbCase {
  const char* name;
  std::function<void(TSCSIDevice&, uint8_t*)> call;
  Bytes cdb;
  uint8_t flags;
  uint32_t dataLength;
};

TEST_F(AspiDeviceTest, EveryCommandGoesOutByteExact) {
  ASSERT_TRUE(InitAndSelect());
  // It is static and 128 KiB, so the largest transfer here, 65536 bytes for 32 sectors of 2048,
  // fits without a large stack frame.
  static uint8_t buffer[131072];
  // Worked values: WRITE (10) puts the count 0x0102 in bytes 7 and 8 and takes the byte length
  // 1000 as given. SET CD SPEED sends 5540 as 0x15A4 and a speed of 0 as 0xFFFF. MODE SENSE (10)
  // ORs 0x80 into the page byte for defaults, so 0x2A becomes 0xAA and 0x30 becomes 0xB0, and it
  // splits 512 as 02 00. In CloseTrackOrSession the first argument picks function 1 or 2 and the
  // second sets byte 1. The wait/no-wait variants of SynchronizeCache, LoadMedium, EjectMedium and
  // Blank differ only in byte 1.
  const TCdbCase cases[] = {
      {"TestUnitReady",
       [](TSCSIDevice& d, uint8_t*) { d.TestUnitReady(); },
       {0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"RewindUnit", [](TSCSIDevice& d, uint8_t*) { d.RewindUnit(); }, {1, 0, 0, 0, 0, 0}, 0x40, 0},
      {"FormatUnit",
       [](TSCSIDevice& d, uint8_t* b) { d.FormatUnit(0x11, b, 12); },
       {4, 0x11, 0, 0, 0, 0},
       0x50,
       12},
      {"Inquiry",
       [](TSCSIDevice& d, uint8_t* b) { d.Inquiry(b); },
       {0x12, 0, 0, 0, 0x40, 0},
       0x48,
       64},
      {"LoadMedium",
       [](TSCSIDevice& d, uint8_t*) { d.LoadMedium(true); },
       {0x1B, 1, 0, 0, 3, 0},
       0x40,
       0},
      {"LoadMedium wait",
       [](TSCSIDevice& d, uint8_t*) { d.LoadMedium(false); },
       {0x1B, 0, 0, 0, 3, 0},
       0x40,
       0},
      {"EjectMedium",
       [](TSCSIDevice& d, uint8_t*) { d.EjectMedium(true); },
       {0x1B, 1, 0, 0, 2, 0},
       0x40,
       0},
      {"EjectMedium wait",
       [](TSCSIDevice& d, uint8_t*) { d.EjectMedium(false); },
       {0x1B, 0, 0, 0, 2, 0},
       0x40,
       0},
      {"AllowMediumRemoval",
       [](TSCSIDevice& d, uint8_t*) { d.AllowMediumRemoval(); },
       {0x1E, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"ReadFormatCapacities",
       [](TSCSIDevice& d, uint8_t*) { d.ReadFormatCapacities(); },
       {0x23, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0},
       0x48,
       124},
      {"ReadSectors",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadSectors(0x00A1B2C3, 32, b); },
       {0x28, 0, 0x00, 0xA1, 0xB2, 0xC3, 0, 0, 32, 0},
       0x48,
       65536},
      {"WriteSectors",
       [](TSCSIDevice& d, uint8_t* b) { d.WriteSectors(0xFFFFFF6A, 0x0102, 1000, b); },
       {0x2A, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 1, 2, 0},
       0x50,
       1000},
      {"SynchronizeCache",
       [](TSCSIDevice& d, uint8_t*) { d.SynchronizeCache(true); },
       {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"SynchronizeCache wait",
       [](TSCSIDevice& d, uint8_t*) { d.SynchronizeCache(false); },
       {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"ReadTOC",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadTOC(4, 0, 30, b, true); },
       {0x43, 2, 4, 0, 0, 0, 0, 0, 30, 0},
       0x48,
       30},
      {"ReadTOC lba",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadTOC(1, 7, 255, b, false); },
       {0x43, 0, 1, 0, 0, 0, 7, 0, 255, 0},
       0x48,
       255},
      {"GetConfiguration",
       [](TSCSIDevice& d, uint8_t* b) { d.GetConfiguration(b, 0x0170, 0x003B); },
       {0x46, 2, 0x00, 0x3B, 0, 0, 0, 0x01, 0x70, 0},
       0x48,
       0x170},
      {"ReadDiscInformation",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadDiscInformation(b, 34); },
       {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0},
       0x48,
       34},
      {"ReadTrackInformation",
       [](TSCSIDevice& d, uint8_t*) { d.ReadTrackInformation(0xFF); },
       {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 0x26, 0},
       0x48,
       38},
      {"ReserveTrack",
       [](TSCSIDevice& d, uint8_t*) { d.ReserveTrack(0x00123456); },
       {0x53, 0, 0, 0, 0, 0x00, 0x12, 0x34, 0x56, 0},
       0x40,
       0},
      {"ModeSelect10",
       [](TSCSIDevice& d, uint8_t* b) { d.ModeSelect10(b, 0x3C); },
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0},
       0x50,
       0x3C},
      {"ModeSense10 defaults",
       [](TSCSIDevice& d, uint8_t* b) { d.ModeSense10(b, 128, true, 0x2A); },
       {0x5A, 0, 0xAA, 0, 0, 0, 0, 0, 128, 0},
       0x48,
       128},
      {"ModeSense10 current",
       [](TSCSIDevice& d, uint8_t* b) { d.ModeSense10(b, 512, false, 0x05); },
       {0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0},
       0x48,
       512},
      {"CloseTrackSession",
       [](TSCSIDevice& d, uint8_t*) { d.CloseTrackSession(true, 6, 0, 0, 1); },
       {0x5B, 1, 6, 0, 0, 1, 0, 0, 0, 0},
       0x40,
       0},
      {"CloseTrackOrSession track",
       [](TSCSIDevice& d, uint8_t*) { d.CloseTrackOrSession(true, false, 3); },
       {0x5B, 0, 1, 0, 0, 3, 0, 0, 0, 0},
       0x40,
       0},
      {"CloseTrackOrSession session",
       [](TSCSIDevice& d, uint8_t*) { d.CloseTrackOrSession(false, true, 0); },
       {0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"ReadBufferCapacity",
       [](TSCSIDevice& d, uint8_t*) { d.ReadBufferCapacity(); },
       {0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20, 0},
       0x48,
       32},
      {"Blank quick",
       [](TSCSIDevice& d, uint8_t*) { d.Blank(true); },
       {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"Blank full",
       [](TSCSIDevice& d, uint8_t*) { d.Blank(false); },
       {0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"SetStreaming",
       [](TSCSIDevice& d, uint8_t* b) { d.SetStreaming(b, 28); },
       {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0},
       0x50,
       28},
      {"SetCDSpeed",
       [](TSCSIDevice& d, uint8_t*) { d.SetCDSpeed(0x1234, 5540); },
       {0xBB, 1, 0x12, 0x34, 0x15, 0xA4, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"SetCDSpeed fastest",
       [](TSCSIDevice& d, uint8_t*) { d.SetCDSpeed(0, 0); },
       {0xBB, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"SetSpeeds",
       [](TSCSIDevice& d, uint8_t*) { d.SetSpeeds(0, 1385); },
       {0xBB, 1, 0xFF, 0xFF, 0x05, 0x69, 0, 0, 0, 0, 0, 0},
       0x40,
       0},
      {"ReadCD audio",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadCD(0x00012345, 27, 1, 0x10, b, 27 * 2352); },
       {0xBE, 0x04, 0x00, 0x01, 0x23, 0x45, 0, 0, 27, 0x10, 0, 0},
       0x48,
       27 * 2352},
      {"ReadCD any type",
       [](TSCSIDevice& d, uint8_t* b) { d.ReadCD(0xFFFFFF6A, 1, 0, 0xF8, b, 2352); },
       {0xBE, 0x00, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 1, 0xF8, 0, 0},
       0x48,
       2352},
      {"SendDVDStructure",
       [](TSCSIDevice& d, uint8_t* b) { d.SendDVDStructure(0x0F, b, 22); },
       {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0},
       0x50,
       22},
      {"HasVendorPage30",
       [](TSCSIDevice& d, uint8_t*) { d.HasVendorPage30(); },
       {0x5A, 0, 0xB0, 0, 0, 0, 0, 0, 128, 0},
       0x48,
       128},
  };
  for (const auto& c : cases) {
    Mark();
    c.call(*device, buffer);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].cdb, c.cdb) << c.name;
    EXPECT_EQ(sent[0].flags, c.flags) << c.name;
    EXPECT_EQ(sent[0].dataLength, c.dataLength) << c.name;
  }
  // SetSpeeds records the write speed it sent, 1385, which went out as 0x0569.
  EXPECT_EQ(device->RequestedWriteSpeed(), 1385);
}

// Zero frames, 28 frames, a length of 3 × 2352 for two frames, and a null buffer are all refused
// before anything is sent, as the empty Sent() confirms.
TEST_F(AspiDeviceTest, ReadCdRefusesWhatWouldOverrunTheTransferBuffer) {
  ASSERT_TRUE(InitAndSelect());
  static uint8_t buffer[131072];
  Mark();
  EXPECT_FALSE(device->ReadCD(0, 0, 1, 0x10, buffer, 0));
  EXPECT_FALSE(device->ReadCD(0, 28, 1, 0x10, buffer, 28 * 2352));
  EXPECT_FALSE(device->ReadCD(0, 2, 1, 0x10, buffer, 3 * 2352));
  EXPECT_FALSE(device->ReadCD(0, 1, 1, 0x10, nullptr, 2352));
  EXPECT_TRUE(Sent().empty());
}

// With the arguments used here, a pending status counts as success for SynchronizeCache, Blank,
// CloseTrackOrSession and FormatUnit but not for TestUnitReady, and a scripted failure makes each
// of them return false.
TEST_F(AspiDeviceTest, CommandsThatAcceptPendingStatus) {
  ASSERT_TRUE(InitAndSelect());
  struct Case {
    uint8_t opcode;
    std::function<bool(TSCSIDevice&)> call;
    bool pendingCounts;
  } cases[] = {
      {0x35, [](TSCSIDevice& d) { return d.SynchronizeCache(true); }, true},
      {0xA1, [](TSCSIDevice& d) { return d.Blank(true); }, true},
      {0x5B, [](TSCSIDevice& d) { return d.CloseTrackOrSession(true, true, 1); }, true},
      {0x04, [](TSCSIDevice& d) { return d.FormatUnit(0x11, nullptr, 0); }, true},
      {0x00, [](TSCSIDevice& d) { return d.TestUnitReady(); }, false},
  };
  for (const auto& c : cases) {
    FakeAspi_SetReply(c.opcode, -1, nullptr, 0, SS_PENDING, 0, 0, 0, 0);
    EXPECT_EQ(c.call(*device), c.pendingCounts) << int{c.opcode};
    Fail(c.opcode, -1);
    EXPECT_FALSE(c.call(*device)) << int{c.opcode};
  }
}

// The 28-byte streaming descriptor carries the end LBA 0x00223344 in bytes 8–11, 11080 (0x2B48) in
// bytes 12–15 and 5540 (0x15A4) in bytes 20–23, with a 1000 (0x03E8) after each. The start LBA and
// the leading bytes are 0. The time stamp is an 8-byte header whose byte 1 is 20, then the 14
// ASCII digits of the UTC time, year first, 22 bytes in all.
TEST_F(AspiDeviceTest, StreamingDescriptorAndDvdRTimeStamp) {
  ASSERT_TRUE(InitAndSelect());
  Mark();
  device->SetStreamingSpeed(0x00223344, 1000, 1000, 5540, 11080);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes descriptor = {0,    0,    0, 0, 0,    0,    0, 0, 0x00, 0x22, 0x33, 0x44, 0,    0,
                            0x2B, 0x48, 0, 0, 0x03, 0xE8, 0, 0, 0x15, 0xA4, 0,    0,    0x03, 0xE8};
  EXPECT_EQ(sent[0].dataOut, descriptor);
  Mark();
  device->SendDvdRTimeStamp(1700000000);  // 2023-11-14 22:13:20 UTC
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  Bytes stamp = {0, 20, 0, 0, 0, 0, 0, 0};
  for (char ch : std::string("20231114221320")) stamp.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(sent[0].dataOut, stamp);
}

}  // namespace
}  // namespace qmk::device::testing
