// The audio engine's device on the scripted ASPI library: drive list texts,
// selection by list entry, command blocks, capabilities, disc type and the
// write parameters page.
#include "audio/device/scsi_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/device/disc_type_codes.h"
#include "device/audio_transport.h"
#include "device/scsi_device.h"
#include "fake_aspi.h"

namespace qmk::audio {
namespace {

// Builds a 36-byte INQUIRY reply. Byte 0 is the peripheral device type and byte 4 the additional
// length (5 + 31 = 36). Bytes 8..35 take exactly 28 characters of vendor, product and revision, so
// `id28` must hold at least 28, and every other byte stays a space.
std::vector<uint8_t> InquiryBytes(uint8_t type, const char* id28) {
  std::vector<uint8_t> inquiry(36, ' ');
  inquiry[0] = type;
  inquiry[4] = 31;
  std::memcpy(inquiry.data() + 8, id28, 28);
  return inquiry;
}

// One logged command: its CDB as sent and the data buffer that went with it.
struct TSent {
  std::vector<uint8_t> cdb;
  std::vector<uint8_t> data;
};

// Walks the fake library's log from newest to oldest and returns the latest command whose first
// CDB byte is `opcode`. With no match, or an empty log, both vectors stay empty. Data longer than
// 1024 bytes is cut to 1024, so only that much of a larger transfer can be compared.
TSent LastCommand(uint8_t opcode) {
  TSent sent;
  for (uint32_t i = FakeAspi_CommandCount(); i-- > 0;) {
    uint8_t cdb[16], flags, length;
    uint32_t dataLength;
    std::vector<uint8_t> data(1024);
    FakeAspi_GetCommand(i, cdb, &flags, &length, &dataLength, data.data(), 1024);
    if (cdb[0] != opcode) continue;
    sent.cdb.assign(cdb, cdb + length);
    data.resize(std::min<uint32_t>(dataLength, 1024));
    sent.data = data;
    break;
  }
  return sent;
}

// Scripts the fake library's answer to a command with this opcode and selector; these tests pass
// -1 or a page code shifted into the top byte. A status other than SS_COMP passes 2 instead of 0
// in the argument before the sense key and ASC.
void Reply(uint8_t opcode, int64_t selector, const std::vector<uint8_t>& data,
           uint8_t status = SS_COMP, uint8_t senseKey = 0, uint8_t asc = 0) {
  FakeAspi_SetReply(opcode, selector, data.data(), static_cast<uint32_t>(data.size()), status,
                    status == SS_COMP ? 0 : 2, senseKey, asc, 0);
}

// Each test starts from a reset fake with 11 adapters and four devices, initialised against the
// fake library and finalised in TearDown. The last AddDevice argument comes back as the drive
// letter in the list: 3 as D:, 5 as F: and -1 as ?:.
class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeAspi_Reset();
    FakeAspi_SetAdapterCount(11);
    const auto writer = InquiryBytes(5, "ALPHA   WRITER 1        1.00");
    FakeAspi_AddDevice(0, 1, 0, writer.data(), 36, 3);
    const auto disk = InquiryBytes(4, "BETA    WORM            2.00");
    FakeAspi_AddDevice(1, 0, 0, disk.data(), 36, -1);
    const auto far = InquiryBytes(5, "GAMMA   CDRW321040X     3.00");
    FakeAspi_AddDevice(10, 0, 2, far.data(), 36, 5);
    const auto hdd = InquiryBytes(0, "DISK    PLAIN           1.00");
    FakeAspi_AddDevice(2, 0, 0, hdd.data(), 36, 2);
    ASSERT_TRUE(InitializeASPI(false, FAKE_ASPI_PATH));
  }
  void TearDown() override { FinalizeASPI(); }
};

// The scan keeps devices of types 5 and 4 in adapter order, marks type 4 "(not supported)" and
// leaves out the type-0 disk. Entries read "adapter:target:lun,letter: " followed by the raw 28
// identification characters.
TEST_F(AudioDevice, DriveListAndSelection) {
  TSCSIDevice device;
  std::vector<std::string> messages;
  device.OnDebugMessage = [&](TSCSIDevice*, const std::string& m, uint8_t) {
    messages.push_back(m);
  };
  device.ScanDrives();
  EXPECT_EQ(device.DriveList(),
            (std::vector<std::string>{"0:1:0,D: ALPHA   WRITER 1        1.00",
                                      "1:0:0,?: BETA    WORM            2.00 (not supported)",
                                      "10:0:2,F: GAMMA   CDRW321040X     3.00"}));
  // Only the address before the comma counts: "1:0:0,E: BETA" is selected although the list shows
  // "?:". Rejected are a non-optical device, an address without a LUN, a non-numeric adapter and
  // an address with no device.
  struct TCase {
    std::string id;
    bool selected;
    uint8_t adapter, target, lun;
  } cases[] = {
      {"10:0:2,F: GAMMA", true, 10, 0, 2},
      {"1:0:0,E: BETA", true, 1, 0, 0},  // type 4 can still be selected
      {"0:1:0,D: ALPHA", true, 0, 1, 0},
      {"2:0:0,C: DISK", false, 0, 0, 0},  // not an optical drive
      {"0:1:", false, 0, 0, 0},
      {"x:1:0,D:", false, 0, 0, 0},
      {"3:0:0,G: none", false, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    messages.clear();
    device.SetDevice(c.id);
    EXPECT_EQ(device.DeviceSelected(), c.selected);
    if (c.selected) {
      EXPECT_EQ(device.Adapter(), c.adapter);
      EXPECT_EQ(device.Target(), c.target);
      EXPECT_EQ(device.Lun(), c.lun);
      // The LUN also travels in CDB byte 1.
      EXPECT_EQ(LastCommand(0x12).cdb,
                (std::vector<uint8_t>{0x12, uint8_t(c.lun << 5), 0, 0, 0x80, 0}));
    } else {
      // After a rejected selection the adapter reads kNoDrive, the last debug message is
      // kInvalidDeviceText, and ExecuteSRB returns 226 without reaching a drive.
      EXPECT_EQ(device.Adapter(), kNoDrive);
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back(), kInvalidDeviceText);
      SRB srb{};
      EXPECT_EQ(device.ExecuteSRB(srb, 1000), 226);
    }
  }
  // The quirk comes from the drive's identification, matching the CDRW321040X row of the quirks
  // table. Identification() joins the 8 vendor, 16 product and 4 revision characters with one
  // space each, hence the extra spaces against the list entry.
  device.SetDevice("10:0:2,F: GAMMA");
  EXPECT_TRUE(device.Quirks().closeWithoutImmediate);
  EXPECT_EQ(device.Identification(), "GAMMA    CDRW321040X      3.00");
}

TEST_F(AudioDevice, CommandBlocks) {
  TSCSIDevice device;
  device.SetDevice("0:1:0,D: ALPHA");
  ASSERT_TRUE(device.DeviceSelected());
  using V = std::vector<uint8_t>;
  // The first flag switches between byte 1 = 1 with byte 2 = 2, and byte 2 = 1 with 0xFF in byte
  // 5.
  device.CloseTrackSession(false, true, false);
  EXPECT_EQ(LastCommand(0x5B).cdb, (V{0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0}));
  device.CloseTrackSession(true, false, false);
  EXPECT_EQ(LastCommand(0x5B).cdb, (V{0x5B, 0, 1, 0, 0, 0xFF, 0, 0, 0, 0}));
  // A read speed of 0 goes out as 0xFFFF; the write speed 706 as 0x02C2 big-endian (2 × 256 +
  // 194).
  device.SetCDSpeed(0, 706);
  EXPECT_EQ(LastCommand(0xBB).cdb, (V{0xBB, 0, 0xFF, 0xFF, 0x02, 0xC2, 0, 0, 0, 0, 0, 0}));
  uint8_t block[2352 * 2] = {};
  // LBA -150 is sent as 32-bit two's complement: 0x100000000 - 150 = 0xFFFFFF6A. The block count 2
  // sits in bytes 7-8.
  device.Write10(-150, 2, SRB_DIR_OUT | SRB_EVENT_NOTIFY, sizeof block, block);
  EXPECT_EQ(LastCommand(0x2A).cdb, (V{0x2A, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 2, 0}));
  // StartStopUnit(true) puts 2 in byte 4, while PreventAllow(true) leaves byte 4 at 0.
  device.StartStopUnit(true);
  EXPECT_EQ(LastCommand(0x1B).cdb, (V{0x1B, 0, 0, 0, 2, 0}));
  device.PreventAllow(true);
  EXPECT_EQ(LastCommand(0x1E).cdb, (V{0x1E, 0, 0, 0, 0, 0}));
  device.SynchronizeCache(120000, true);
  EXPECT_EQ(LastCommand(0x35).cdb, (V{0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  const uint8_t sheet[16] = {1, 0, 0, 1};
  // The cue sheet length goes in byte 8 and the sheet's bytes are sent unchanged.
  device.SendCueSheet(sheet, 16);
  EXPECT_EQ(LastCommand(0x5D).cdb, (V{0x5D, 0, 0, 0, 0, 0, 0, 0, 16, 0}));
  EXPECT_EQ(LastCommand(0x5D).data, V(sheet, sheet + 16));
}

// With requests left pending by the fake, each call has to wait for completion. Twenty reads in a
// row must all return the scripted byte, and a later error reply must surface as false with its
// ASC. Pending is switched off again at the end.
TEST_F(AudioDevice, RequestsLeftPendingAreAwaited) {
  FakeAspi_SetPending(1);
  FakeAspi_SetAdapterCount(1);
  TSCSIDevice device;
  device.ScanDrives();
  EXPECT_EQ(device.DriveList(),
            (std::vector<std::string>{"0:1:0,D: ALPHA   WRITER 1        1.00"}));
  device.SetDevice("0:1:0,D: ALPHA");
  ASSERT_TRUE(device.DeviceSelected());
  std::vector<uint8_t> info(34, 0);
  info[2] = 0x01;  // incomplete disc
  Reply(0x51, -1, info);
  uint8_t reply[56] = {};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(device.ReadDiscInformation(56, reply));
    EXPECT_EQ(reply[2], 0x01);
  }
  Reply(0x51, -1, {}, SS_ERR, 2, 0x04);
  EXPECT_FALSE(device.ReadDiscInformation(56, reply));
  EXPECT_EQ(device.LastAsc(), 0x04);
  FakeAspi_SetPending(0);
}

// MODE SENSE reply: an 8-byte header, then page 0x2A with page length 30 (2 + 30 = 32 bytes).
// Bytes 18-19 hold the maximum write speed and bytes 28-29 the current one, both big-endian.
std::vector<uint8_t> CapabilityPage(uint8_t byte2, uint8_t byte3, uint8_t byte4, uint16_t maxWrite,
                                    uint16_t currentWrite) {
  std::vector<uint8_t> reply(8 + 32, 0);
  uint8_t* p = reply.data() + 8;
  p[0] = 0x2A;
  p[1] = 30;
  p[2] = byte2;
  p[3] = byte3;
  p[4] = byte4;
  p[8] = 0x1B;  // read 7056 kB/s
  p[9] = 0x90;
  p[18] = static_cast<uint8_t>(maxWrite >> 8);
  p[19] = static_cast<uint8_t>(maxWrite);
  p[28] = static_cast<uint8_t>(currentWrite >> 8);
  p[29] = static_cast<uint8_t>(currentWrite);
  return reply;
}

// The first page gives a maximum write speed of 2822, while the selector 0x30 << 24 and GET
// CONFIGURATION (0x46) fail with sense key 5, ASC 0x24.
TEST_F(AudioDevice, CapabilitiesAndDiscType) {
  Reply(0x5A, int64_t{0xAA} << 24, CapabilityPage(0x03, 0x07, 0x80, 2822, 0));
  Reply(0x5A, int64_t{0x2A} << 24, CapabilityPage(0x03, 0x07, 0x80, 0, 0));
  Reply(0x5A, int64_t{0x30} << 24, {}, SS_ERR, 5, 0x24);
  Reply(0x46, -1, {}, SS_ERR, 5, 0x24);
  TSCSIDevice device;
  device.SetDevice("0:1:0,D: ALPHA");
  ASSERT_TRUE(device.ReadCapabilities());
  EXPECT_EQ(device.Capabilities(), 0x3u | 0x400 | 0x800 | 0x1000 | kCapUnderrunFree);
  EXPECT_EQ(device.CurrentWriteSpeed(), 1385) << "a current write speed of 0 is taken as 1385";
  EXPECT_EQ(device.DeviceMaxWriteSpeed(), 2822);
  EXPECT_EQ(device.DeviceMaxReadSpeed(), 7056);

  // No profile: the ATIP's disc type bits decide.
  std::vector<uint8_t> atip(26, 0);
  atip[6] = 0xC0;
  // GET CONFIGURATION still fails here, so byte 6 = 0xC0 of the 0x43 reply must yield kDiscCdRw.
  Reply(0x43, -1, atip);
  EXPECT_EQ(device.GetDiscType(), kDiscCdRw);
  std::vector<uint8_t> profile(16, 0);
  struct {
    uint8_t profile, type;
  } cases[] = {{0x09, kDiscCdR},
               {0x0A, kDiscCdRw},
               {0x1B, kDiscDvdPlusR},
               {0x2B, kDiscDvdPlusRDl},
               {0x13, kDiscDvdRwRestricted}};
  // Once 0x46 answers, the current profile in byte 7 decides: 0x09 gives CD-R, 0x0A CD-RW, 0x1B
  // DVD+R, 0x2B DVD+R DL and 0x13 restricted DVD-RW.
  for (const auto& c : cases) {
    profile[7] = c.profile;
    Reply(0x46, 0, profile);
    EXPECT_EQ(device.GetDiscType(), c.type) << int(c.profile);
  }
  EXPECT_STREQ(DiscTypeName(kDiscCdR), "CD-R");
  // A code without a name reads "UNKNOWN".
  EXPECT_STREQ(DiscTypeName(kDiscDdcdRw), "UNKNOWN");
}

// Page 0x05 has page length 0x32 = 50, so MODE SELECT byte 8 must be 50 + 2 page header bytes + 8
// header bytes = 60. DAO gives byte 2 = 0x42 and TAO 0x41, and a test write adds 0x10 (0x52). Byte
// 8 is 0 for audio and otherwise the 32 passed in. Bytes 14-15 stay 0x0096 = 150 in every case.
TEST_F(AudioDevice, AudioWriteParametersPage) {
  for (int64_t page : {0xAA, 0x2A})
    Reply(0x5A, page << 24, CapabilityPage(0x03, 0x07, 0x80, 2822, 2822));
  std::vector<uint8_t> page(8 + 60, 0);
  page[8] = 0x05;
  page[9] = 0x32;
  page[11] = 0xC4;  // multisession bits set on the drive
  Reply(0x5A, int64_t{0x05} << 24, page);
  TSCSIDevice device;
  device.SetDevice("0:1:0,D: ALPHA");
  struct TCase {
    TWriteMethod method;
    bool test, leaveOpen, copy, audio;
    uint8_t b2, b3, b4;
  } cases[] = {
      {TWriteMethod::wmDAO, false, false, false, false, 0x42, 0x04, 0x00},
      {TWriteMethod::wmTAO, false, false, false, true, 0x41, 0x00, 0x00},  // C0 both set: cleared
      {TWriteMethod::wmTAO, false, true, true, true, 0x41, 0xD0, 0x00},
      {TWriteMethod::wmTAO, false, false, false, false, 0x41, 0x04, 13},
      {TWriteMethod::wmDAO, true, false, false, false, 0x52, 0x04, 0x00},
  };
  for (const TCase& c : cases) {
    device.WriteMethod = c.method;
    device.TestWrite = c.test;
    ASSERT_TRUE(device.SetAudioWriteParameters(true, c.leaveOpen, 32, c.copy, c.audio));
    const TSent sent = LastCommand(0x55);
    ASSERT_EQ(sent.cdb[8], 0x32 + 10);
    ASSERT_GE(sent.data.size(), 24u);
    const uint8_t* p = sent.data.data() + 8;
    EXPECT_EQ(p[2], c.b2);
    EXPECT_EQ(p[3], c.b3);
    EXPECT_EQ(p[4], c.b4);
    EXPECT_EQ(p[8], c.audio ? 0 : 32);
    EXPECT_EQ(p[14], 0x00);
    EXPECT_EQ(p[15], 0x96);
  }
}

// Vendors are padded to 8 and products to 16 characters. A product one digit off a listed one
// (DVR-105) gets no quirks.
TEST(AudioQuirks, Table) {
  struct {
    const char* vendor;
    const char* product;
    TAudioQuirks q;
  } cases[] = {
      {"ALPHA   ", "CD-W512EB       ", {true, false, false, false}},
      {"ALPHA   ", "CRX175E         ", {false, true, false, false}},
      {"ALPHA   ", "CD-RW  CRX800E  ", {false, true, false, false}},
      {"ALPHA   ", "CDRW321040X     ", {false, false, true, false}},
      {"PIONEER ", "DVD-RW  DVR-104 ", {false, false, false, true}},
      {"PIONEER ", "DVD-RW  DVR-105 ", {false, false, false, false}},
      {"MATSHITA", "UJDA770         ", {false, false, false, true}},
      {"TDK     ", "CDRW1610        ", {false, false, false, true}},
  };
  for (const auto& c : cases) {
    const TAudioQuirks q = QuirksForDrive(c.vendor, c.product);
    EXPECT_EQ(q.underrunFree, c.q.underrunFree) << c.product;
    EXPECT_EQ(q.defaultParamsBit5, c.q.defaultParamsBit5) << c.product;
    EXPECT_EQ(q.closeWithoutImmediate, c.q.closeWithoutImmediate) << c.product;
    EXPECT_EQ(q.slowReady, c.q.slowReady) << c.product;
  }
}

}  // namespace
}  // namespace qmk::audio

namespace qmk::audio {
namespace {

// Each listed disc type must survive the round trip. A medium the audio engine has no type for
// (BD-ROM), and kDiscNone, map to 0.
TEST(DiscTypeCodes, CrossingBetweenTheEnginesKeepsTheMedium) {
  // 13 is a DDCD-ROM for the audio engine but a BD-ROM for the data engine.
  EXPECT_EQ(MediumTypeOfDiscType(kDiscDdcdRom), engine::kMediumDdCdRom);
  EXPECT_EQ(DiscTypeOfMediumType(engine::kMediumBdRom), 0);
  EXPECT_EQ(DiscTypeOfMediumType(engine::kMediumDdCdRom), kDiscDdcdRom);
  for (uint8_t disc : {kDiscCdR, kDiscCdRw, kDiscDvdPlusR, kDiscDvdRwSequential, kDiscDdcdRw}) {
    EXPECT_EQ(DiscTypeOfMediumType(MediumTypeOfDiscType(disc)), disc) << int{disc};
  }
  EXPECT_EQ(MediumTypeOfDiscType(kDiscNone), 0);
}

}  // namespace
}  // namespace qmk::audio
