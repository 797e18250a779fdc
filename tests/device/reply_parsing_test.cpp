/*
 * Runs the ASPI device engine against scripted drive answers and checks what it parses from them.
 * It covers capabilities from mode page 0x2A and feature descriptors, and the medium type from the
 * current profile with its ATIP, disc-information and TEST UNIT READY fallbacks. It also covers
 * write-parameter page 5, session counts, free blocks, capacity, format capacities, buffer
 * capacity and transfer statistics. The local helpers build big-endian reply buffers byte by byte,
 * and each test queues them with Reply or Fail by opcode before calling the device method that
 * sends the command. Mark and Sent bracket a call to inspect the commands it issued, and a seeded
 * random round feeds junk to every query.
 */
#include <random>

#include "aspi_fixture.h"

namespace qmk::device::testing {
namespace {

using engine::TSCSIDevice;
using Bytes = std::vector<uint8_t>;

// Builds a MODE SENSE (10) answer: a zeroed 8- or 16-byte header followed by the page. pageBytes
// must not be empty, since its first byte is overwritten with the page code.
Bytes ModeReply(uint8_t page, const Bytes& pageBytes, size_t header = 8) {
  Bytes r(header, 0);
  // The mode data length counts the bytes after the two-byte length field, so an 8-byte header
  // with a 28-byte page gives 8 - 2 + 28 = 34. Only the low byte is set, so the total must stay
  // under 256.
  r[1] = static_cast<uint8_t>(header - 2 + pageBytes.size());
  // A 16-byte header holds an 8-byte block descriptor, which the parser must skip to reach the
  // page.
  if (header == 16) r[7] = 8;  // one block descriptor
  r.insert(r.end(), pageBytes.begin(), pageBytes.end());
  r[header] = page;
  return r;
}

// Lays out a 28-byte capabilities page 0x2A whose length byte is 26, the bytes after the first
// two. Bytes 2 to 4 carry the read, write and extra bit fields, and the five speed and buffer
// values are stored big-endian at offsets 8, 12, 14, 18 and 20.
Bytes CapabilitiesPage(uint8_t read, uint8_t write, uint8_t byte4, uint16_t maxRead,
                       uint16_t buffer, uint16_t curRead, uint16_t maxWrite, uint16_t curWrite) {
  Bytes p(28, 0);
  p[0] = 0x2A;
  p[1] = 26;
  p[2] = read;
  p[3] = write;
  p[4] = byte4;
  auto put = [&](int at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v);
  };
  put(8, maxRead);
  put(12, buffer);
  put(14, curRead);
  put(18, maxWrite);
  put(20, curWrite);
  return p;
}

// Builds a GET CONFIGURATION answer with the current profile at bytes 6 and 7. It carries one
// feature descriptor at byte 8, whose code sits at 8 and 9 and whose 4-byte data begins at 12. The
// header length at byte 3 is 12 because it counts everything after the 4-byte length field.
Bytes FeatureReply(uint16_t profile, uint16_t code, uint8_t data0) {
  Bytes r(16, 0);
  r[3] = 12;
  r[6] = static_cast<uint8_t>(profile >> 8);
  r[7] = static_cast<uint8_t>(profile);
  r[8] = static_cast<uint8_t>(code >> 8);
  r[9] = static_cast<uint8_t>(code);
  r[11] = 4;
  r[12] = data0;
  return r;
}

// The default-values answer comes with an 8-byte header and the current-values answer with a
// 16-byte header. The maximum read and write speeds are expected from the first, while the current
// speeds, buffer size and reported maximum write speed come from the second.
TEST_F(AspiDeviceTest, CapabilitiesFromModePageAndFeatures) {
  Reply(0x5A, ModePage(0x2A, true),
        ModeReply(0x2A, CapabilitiesPage(0x3F, 0x37, 0x00, 7056, 2048, 0, 5540, 0)));
  Reply(0x5A, ModePage(0x2A, false),
        ModeReply(0x2A, CapabilitiesPage(0x3F, 0x37, 0x00, 5645, 4096, 2822, 4432, 1385), 16));
  Fail(0x5A, ModePage(0x30, true));
  Reply(0x46, Feature(0x2A), FeatureReply(0x1B, 0x2A, 0x01));
  Reply(0x46, Feature(0x3B),
        FeatureReply(0, 0x00, 0x01));  // profile 0 is not enough for dual layer
  Reply(0x46, Feature(0x2F), FeatureReply(0x1B, 0x2F, 0x02));
  Reply(0x46, Feature(0x40), FeatureReply(0, 0x00, 0x00));  // profile 0: counts
  Fail(0x46, Feature(0x41));
  Reply(0x46, Feature(0x50), FeatureReply(0x1B, 0x1F, 0x00));  // wrong descriptor: does not count
  Fail(0x46, Feature(0x51));
  ASSERT_TRUE(InitAndSelect());
  EXPECT_TRUE(device->IsWriter());
  struct Case {
    int code;
    int value;
  } cases[] = {{1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 1},  {8, 0},
               {9, 0},  {10, 0}, {11, 0}, {12, 1}, {13, 1}, {14, 1}, {21, 1}, {22, 1},
               {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 0}, {29, 0}, {30, 0},
               {31, 0}, {32, 0}, {41, 1}, {42, 0}, {99, 0}};
  // Pins the 0 or 1 answer of every listed capability code; code 99 is outside the table and reads
  // as 0.
  for (const auto& c : cases) EXPECT_EQ(device->GetCapability(c.code), c.value) << c.code;
  EXPECT_EQ(device->GetCurrentReadSpeed(), 2822);
  EXPECT_EQ(device->GetCurrentWriteSpeed(), 1385);
  EXPECT_EQ(device->GetReportedMaxWriteSpeed(), 4432);
  EXPECT_EQ(device->GetBufferSizeKb(), 4096);
  EXPECT_EQ(device->GetMaxReadSpeed(), 7056);
  EXPECT_EQ(device->GetMaxWriteSpeed(), 5540);
  // The page copy keeps the converted numbers in host order.
  uint16_t speed;
  // Offset 20 of the stored page is the current write speed, which must already be in host order
  // rather than the big-endian order of the reply.
  memcpy(&speed, device->CapabilitiesPage() + 20, 2);
  EXPECT_EQ(speed, 1385);
}

// Capability 42 is reached two ways. Bit 0x80 of byte 4 sets it even on a drive with no write
// bits, which is therefore not a writer. Without that bit, an answered vendor page 0x30 sets it,
// even when the page's content is all zero.
TEST_F(AspiDeviceTest, UnderrunProtectionFromPageOrVendorPage) {
  Reply(0x5A, ModePage(0x2A, true),
        ModeReply(0x2A, CapabilitiesPage(0x01, 0x00, 0x80, 1, 1, 1, 1, 1)));
  ASSERT_TRUE(InitAndSelect());
  EXPECT_EQ(device->GetCapability(42), 1);
  EXPECT_FALSE(device->IsWriter());
  Reply(0x5A, ModePage(0x2A, true),
        ModeReply(0x2A, CapabilitiesPage(0x01, 0x01, 0x00, 1, 1, 1, 1, 1)));
  Reply(0x5A, ModePage(0x30, true), ModeReply(0x30, Bytes(8, 0)));
  ASSERT_TRUE(device->ReadCapabilities());
  EXPECT_EQ(device->GetCapability(42), 1);
}

// Three bad answers are tried: a page code of 5 instead of 0x2A, a single byte, and nothing. The
// device is set up again each round so no earlier capabilities carry over, and each answer must
// leave no writer flag and capability 21 at zero.
TEST_F(AspiDeviceTest, GarbageOrShortCapabilitiesPageYieldsNoCapabilities) {
  for (const Bytes& reply : {Bytes{0, 6, 0, 0, 0, 0, 0, 0, 0x05, 0xFF}, Bytes{0xFF}, Bytes{}}) {
    Reply(0x5A, ModePage(0x2A, true), reply);
    ASSERT_TRUE(device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr));
    device->SelectDevice(0);
    EXPECT_FALSE(device->ReadCapabilities());
    EXPECT_FALSE(device->IsWriter());
    EXPECT_EQ(device->GetCapability(21), 0);
  }
}

// Profiles 0x15, 0 and 0xFFFF are not in the mapping and give medium 0.
TEST_F(AspiDeviceTest, MediumTypeFromProfileAndItsFallbacks) {
  ASSERT_TRUE(InitAndSelect());
  const std::pair<uint16_t, uint8_t> profiles[] = {
      {0x08, 1},  {0x09, 2},  {0x0A, 3},  {0x10, 4},  {0x11, 5},  {0x12, 6},
      {0x13, 8},  {0x14, 9},  {0x1A, 10}, {0x1B, 11}, {0x2B, 12}, {0x40, 13},
      {0x41, 14}, {0x42, 15}, {0x43, 16}, {0x50, 17}, {0x51, 18}, {0x52, 19},
      {0x20, 20}, {0x21, 21}, {0x22, 22}, {0x15, 0},  {0x00, 0},  {0xFFFF, 0}};
  for (const auto& [profile, code] : profiles) {
    Reply(0x46, Feature(0), FeatureReply(profile, 0, 0));
    EXPECT_EQ(device->GetMediumType(), code) << profile;
  }
  Mark();
  Reply(0x46, Feature(0), FeatureReply(0x1B, 0, 0));
  device->GetMediumType();
  // The GET CONFIGURATION request asks for 114 bytes, and the profile it read is kept for
  // CurrentProfile.
  EXPECT_EQ(Sent()[0].dataLength, 114u);
  EXPECT_EQ(device->CurrentProfile(), 0x1B);

  // With GET CONFIGURATION failing, the medium comes from the ATIP byte 6 (0x00 gives 1, 0x80
  // gives 2, 0xC0 gives 3). Next it comes from bit 0x10 of disc-information byte 2 (set gives 3,
  // clear gives 2). Then a passing TEST UNIT READY gives 1, and a failure with sense 0x3A gives 0.
  Fail(0x46, Feature(0));
  struct Case {
    Bytes atip;
    bool atipOk;
    uint8_t discByte2;
    bool discOk;
    bool turOk;
    uint8_t expected;
  } cases[] = {
      {Bytes{0, 0, 0, 0, 0, 0, 0x00}, true, 0, false, false, 1},
      {Bytes{0, 0, 0, 0, 0, 0, 0x80}, true, 0, false, false, 2},
      {Bytes{0, 0, 0, 0, 0, 0, 0xC0}, true, 0, false, false, 3},
      {Bytes{}, false, 0x10, true, false, 3},
      {Bytes{}, false, 0x00, true, false, 2},
      {Bytes{}, false, 0, false, true, 1},
      {Bytes{}, false, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    if (c.atipOk)
      Reply(0x43, int64_t{4} << 24, c.atip);
    else
      Fail(0x43, int64_t{4} << 24);
    if (c.discOk)
      Reply(0x51, 0, Bytes{0, 32, c.discByte2});
    else
      Fail(0x51, 0);
    if (c.turOk)
      Reply(0x00, -1, {});
    else
      Fail(0x00, -1, 2, 0x3A, 0);
    EXPECT_EQ(device->GetMediumType(), c.expected);
  }
}

// One expected write-parameter page per medium code and flag pair: bytes 2, 3 and 5 of the page
// and the big-endian packet size at bytes 10 to 13.
struct TPageCase {
  uint8_t medium;
  bool testWrite, leaveOpen;
  uint8_t byte2, byte3, linkSize;
  uint32_t packetSize;
};

// The drive's page is filled with 0xEE so untouched bytes are visible. Test writing adds 0x10 to
// byte 2, so 0x41 becomes 0x51. Leaving the disc open adds 0xC0 to byte 3, so 0x04 becomes 0xC4,
// yet media 8 and 9 and CD test writes get the 0xC0 bits either way. Medium 11 gets a 16-block
// link and packet only when left open.
TEST_F(AspiDeviceTest, WriteParametersFollowTheMediumRules) {
  ASSERT_TRUE(InitAndSelect());
  Bytes drivePage(0x34, 0xEE);
  drivePage[1] = 0x32;
  Reply(0x5A, ModePage(0x05, false), ModeReply(0x05, drivePage));
  const TPageCase cases[] = {
      {2, false, false, 0x41, 0x04, 0, 0},   {2, false, true, 0x41, 0xC4, 0, 0},
      {2, true, false, 0x51, 0xC4, 0, 0},    {14, true, true, 0x51, 0xC4, 0, 0},
      // DVD-R: the multi-session field decides whether closing finalizes.
      {5, false, false, 0x60, 0x25, 16, 16}, {5, true, false, 0x70, 0x25, 16, 16},
      {5, false, true, 0x60, 0xE5, 16, 16},
      {9, false, false, 0x60, 0xC5, 16, 16}, {8, false, true, 0x60, 0xC5, 16, 16},
      {11, false, true, 0x62, 0xE4, 16, 16}, {11, false, false, 0x62, 0x04, 0, 0},
      {10, false, false, 0x62, 0x04, 16, 0}, {12, true, false, 0x72, 0x04, 0, 0},
      {12, false, true, 0x62, 0xC4, 0, 0},   {21, false, false, 0x42, 0x05, 0, 0},
      {22, false, true, 0x42, 0xC5, 0, 0},
  };
  for (const auto& c : cases) {
    Mark();
    ASSERT_TRUE(device->SetWriteParameters(c.testWrite, true, c.medium, c.leaveOpen));
    const auto sent = Sent();
    // Exactly two commands are expected: the MODE SENSE that fetches page 5 and the MODE SELECT
    // that writes it back.
    ASSERT_EQ(sent.size(), 2u);
    const auto& select = sent[1];
    ASSERT_EQ(select.cdb[0], 0x55);
    // Header plus the page's length byte plus its own two-byte header: 8 + 0x32 + 2 = 60.
    ASSERT_EQ(select.dataLength, 8u + 0x32 + 2);
    EXPECT_EQ(select.dataOut[0], 0);  // mode data length: reserved in MODE SELECT
    EXPECT_EQ(select.dataOut[1], 0);
    const uint8_t* p = select.dataOut.data() + 8;
    const std::string what =
        std::to_string(c.medium) + (c.testWrite ? " test" : "") + (c.leaveOpen ? " open" : "");
    EXPECT_EQ(p[0], 0x05) << what;
    EXPECT_EQ(p[1], 0x32) << what;
    EXPECT_EQ(p[2], c.byte2) << what;
    EXPECT_EQ(p[3], c.byte3) << what;
    EXPECT_EQ(p[4], 0x08) << what;
    EXPECT_EQ(p[5], c.linkSize) << what;
    EXPECT_EQ(p[8], 0x00) << what;
    EXPECT_EQ(uint32_t(p[10] << 24 | p[11] << 16 | p[12] << 8 | p[13]), c.packetSize) << what;
    EXPECT_EQ(p[14], 0x00) << what;
    EXPECT_EQ(p[15], 0x96) << what;
    EXPECT_EQ(p[16], 0x00) << what;
    // The last two bytes of the page stay as the drive sent them.
    EXPECT_EQ(p[0x32], 0xEE) << what;
    EXPECT_EQ(p[0x33], 0xEE) << what;
  }
}

// The MODE SELECT echoes the header size the drive used, so a 16-byte header gives 16 + 0x32 + 2.
// A page whose code is not 5, or a failed MODE SENSE, returns false without a MODE SELECT. A
// length byte of 0xFF is cut to a 70-byte page, giving 8 + 70 + 2.
TEST_F(AspiDeviceTest, WriteParametersRejectGarbageAndClampLongPages) {
  ASSERT_TRUE(InitAndSelect());
  Bytes drivePage(0x34, 0);
  drivePage[1] = 0x32;
  Reply(0x5A, ModePage(0x05, false), ModeReply(0x05, drivePage, 16));
  Mark();
  ASSERT_TRUE(device->SetWriteParameters(false, false, 2, false));
  EXPECT_EQ(Sent()[1].dataLength, 16u + 0x32 + 2);

  Bytes wrong(0x34, 0);
  Reply(0x5A, ModePage(0x05, false), ModeReply(0x2A, wrong));
  Mark();
  EXPECT_FALSE(device->SetWriteParameters(false, false, 2, false));
  EXPECT_EQ(Sent().size(), 1u);  // no MODE SELECT

  Bytes huge(0x34, 0);
  huge[1] = 0xFF;
  Reply(0x5A, ModePage(0x05, false), ModeReply(0x05, huge));
  Mark();
  ASSERT_TRUE(device->SetWriteParameters(false, false, 2, false));
  EXPECT_EQ(Sent()[1].dataLength, 8u + 70 + 2);

  Fail(0x5A, ModePage(0x05, false));
  Mark();
  EXPECT_FALSE(device->SetWriteParameters(false, false, 2, false));
  EXPECT_EQ(Sent().size(), 1u);
}

// Builds a 34-byte disc-information answer with length 32, the status byte at 2, the session count
// at 4 and the same track number in bytes 5 and 6.
Bytes DiscInfo(uint8_t byte2, uint8_t sessions, uint8_t lastTrack) {
  Bytes r(34, 0);
  r[1] = 32;
  r[2] = byte2;
  r[4] = sessions;
  r[5] = lastTrack;
  r[6] = lastTrack;
  return r;
}

// Builds a 38-byte track-information answer with length 36 and bit 0x10 of byte 6 for a
// fixed-packet track. The start is written big-endian at both 8 and 12, the free blocks at 16 and
// the track size at 24.
Bytes TrackInfo(uint32_t start, uint32_t freeBlocks, uint32_t size, bool fixedPacket = false) {
  Bytes r(38, 0);
  r[1] = 36;
  r[6] = fixedPacket ? 0x10 : 0;
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(8, start);
  put(12, start);
  put(16, freeBlocks);
  put(24, size);
  return r;
}

// Each 8-byte descriptor is a block count followed by a word whose top byte is the descriptor type
// and whose low three bytes are the block length. So 0x02000800 means type 0x02 with 2048-byte
// blocks, and the list length at byte 3 is 8 per descriptor.
Bytes FormatCapacities(std::vector<std::pair<uint32_t, uint32_t>> descriptors) {
  Bytes r(4, 0);
  r[3] = static_cast<uint8_t>(descriptors.size() * 8);
  for (auto [blocks, typeAndLength] : descriptors) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(blocks >> (24 - 8 * i)));
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(typeAndLength >> (24 - 8 * i)));
  }
  return r;
}

TEST_F(AspiDeviceTest, SessionCountErasableAndLastTrack) {
  ASSERT_TRUE(InitAndSelect());
  // Status 0x01 with three sessions counts only two because the last one is empty, while status
  // 0x0E counts all three.
  Reply(0x51, 0, DiscInfo(0x01, 3, 4));  // last session empty
  EXPECT_EQ(device->GetSessionCount(), 2);
  Reply(0x51, 0, DiscInfo(0x0E, 3, 4));  // complete session
  EXPECT_EQ(device->GetSessionCount(), 3);
  EXPECT_EQ(device->GetLastTrackNumber(), 4);
  EXPECT_FALSE(device->IsMediumErasable());
  Reply(0x51, 0, DiscInfo(0x10, 1, 1));
  EXPECT_TRUE(device->IsMediumErasable());
  Fail(0x51, 0);
  EXPECT_EQ(device->GetSessionCount(), 0);
  EXPECT_EQ(device->GetLastTrackNumber(), 0);
  EXPECT_FALSE(device->IsMediumErasable());
  // Once the medium is 6, the session count is 1 and the disc is erasable, even though the disc
  // information still fails.
  Reply(0x46, Feature(0), FeatureReply(0x12, 0, 0));
  ASSERT_EQ(device->GetMediumType(), 6);
  EXPECT_EQ(device->GetSessionCount(), 1);
  EXPECT_TRUE(device->IsMediumErasable());
}

// Free blocks and capacity depend on the medium type read first. Blank discs report the track's
// free blocks. Fixed-packet DVD+R takes its capacity from the format capacities, while DVD+RW and
// restricted-overwrite DVD-RW subtract the ISO 9660 volume found at block 16. Each subtraction
// stops at zero.
TEST_F(AspiDeviceTest, FreeBlocksAndCapacityPerMedium) {
  ASSERT_TRUE(InitAndSelect());
  Bytes page(0x34, 0);
  page[1] = 0x32;
  Reply(0x5A, ModePage(0x05, false), ModeReply(0x05, page));

  // Blank CD-R: free equals capacity.
  Reply(0x46, Feature(0), FeatureReply(0x09, 0, 0));
  ASSERT_EQ(device->GetMediumType(), 2);
  Reply(0x51, 0, DiscInfo(0x00, 1, 1));
  Reply(0x52, 1, TrackInfo(0, 359847, 359847));
  EXPECT_TRUE(device->IsDiscWritable());
  EXPECT_EQ(device->GetFreeBlocks(), 359847u);
  EXPECT_EQ(device->GetDiscCapacity(), 359847u);
  EXPECT_EQ(device->TrackInformation().freeBlocks, 359847u);

  // Complete disc: nothing free.
  Reply(0x51, 0, DiscInfo(0x0E, 1, 1));
  EXPECT_FALSE(device->IsDiscWritable());
  EXPECT_EQ(device->GetFreeBlocks(), 0u);

  // Appendable DVD+R with a fixed-packet track: capacity from the format capacities.
  Reply(0x46, Feature(0), FeatureReply(0x1B, 0, 0));
  ASSERT_EQ(device->GetMediumType(), 11);
  Reply(0x51, 0, DiscInfo(0x01, 1, 2));
  Reply(0x52, 2, TrackInfo(5000, 2290000, 2290000, true));
  // Of these two descriptors only the type-0 one with 2048-byte blocks counts, giving 2295000.
  Reply(0x23, -1, FormatCapacities({{2295104, 0x02000800}, {2295000, 0x00000800}}));
  EXPECT_EQ(device->GetFreeBlocks(), 2290000u);
  EXPECT_EQ(device->GetDiscCapacity(), 2295000u);
  // A track size of 0xFFFFFFFF yields zero for both values even though 10 blocks are reported
  // free.
  Reply(0x52, 2, TrackInfo(5000, 10, 0xFFFFFFFF, true));
  EXPECT_EQ(device->GetFreeBlocks(), 0u);
  EXPECT_EQ(device->GetDiscCapacity(), 0u);

  // DVD+RW: track size minus the volume already on it (read from its descriptors).
  Reply(0x46, Feature(0), FeatureReply(0x1A, 0, 0));
  ASSERT_EQ(device->GetMediumType(), 10);
  Reply(0x52, 2, TrackInfo(0, 2295104, 2295104));
  // A primary volume descriptor: type 1 and "CD001", with the volume space size as a little-endian
  // number at byte 80.
  Bytes pvd(2048, 0);
  pvd[0] = 1;
  memcpy(pvd.data() + 1, "CD001", 5);
  pvd[80] = 0xE8;  // 1000, little-endian
  pvd[81] = 0x03;
  Reply(0x28, 16, pvd);
  EXPECT_EQ(device->GetLastVolumeSize(), 1000u);
  EXPECT_EQ(device->GetFreeBlocks(), 2295104u - 1000u);
  // A drive reporting less than what is used never wraps below zero.
  Reply(0x52, 2, TrackInfo(0, 10, 10));
  EXPECT_EQ(device->GetFreeBlocks(), 0u);

  // DVD-RW restricted overwrite grows in place like DVD+RW: the room it can
  // be formatted to (here by a grow format) minus the volume already on it.
  Reply(0x46, Feature(0), FeatureReply(0x13, 0, 0));
  ASSERT_EQ(device->GetMediumType(), 8);
  Reply(0x52, 2, TrackInfo(0, 0, 1000000));
  Reply(0x23, -1, FormatCapacities({{1000000, 0x02000800}, {2298496, 0x4C000010}}));
  EXPECT_EQ(device->GetFreeBlocks(), 2298496u - 1000u);
  Reply(0x23, -1, FormatCapacities({{1000000, 0x02000800}}));
  EXPECT_EQ(device->GetFreeBlocks(), 1000000u - 1000u);
}

// With disc status 3 the writability comes from track 255. When that request fails, it comes from
// the track after the last one (2 here), and the disc is writable only if that track has free
// blocks.
TEST_F(AspiDeviceTest, WritabilityOfAnUnknownDiscStatusAsksTheInvisibleTrack) {
  ASSERT_TRUE(InitAndSelect());
  Reply(0x51, 0, DiscInfo(0x03, 1, 1));
  Reply(0x52, 255, TrackInfo(0, 42, 42));
  EXPECT_TRUE(device->IsDiscWritable());
  Fail(0x52, 255);
  Reply(0x52, 2, TrackInfo(0, 0, 42));
  EXPECT_FALSE(device->IsDiscWritable());
  Reply(0x52, 2, TrackInfo(0, 7, 42));
  EXPECT_TRUE(device->IsDiscWritable());
}

// The first type-0 descriptor with 2048-byte blocks wins, so the answer is 300 and not the earlier
// type-2 or type-1 entries. Without one, the first descriptor's count is used, as in 100 where 200
// has 512-byte blocks.
TEST_F(AspiDeviceTest, FormatCapacitiesPickTheFirst2048ByteDataDescriptor) {
  ASSERT_TRUE(InitAndSelect());
  Reply(0x23, -1,
        FormatCapacities(
            {{100, 0x02000800}, {200, 0x01000800}, {300, 0x00000800}, {400, 0x00000800}}));
  EXPECT_EQ(device->ReadFormatCapacities(), 300u);
  Reply(0x23, -1, FormatCapacities({{100, 0x02000800}, {200, 0x00000200}}));
  EXPECT_EQ(device->ReadFormatCapacities(), 100u);
  // Only descriptors 1 to 4 are candidates.
  Reply(0x23, -1,
        FormatCapacities(
            {{1, 0x02000800}, {2, 0x02000800}, {3, 0x02000800}, {4, 0x02000800}, {5, 0x00000800}}));
  EXPECT_EQ(device->ReadFormatCapacities(), 1u);
  Reply(0x23, -1, Bytes{0, 0, 0});  // short reply: nothing stale is read
  EXPECT_EQ(device->ReadFormatCapacities(), 0u);
  Fail(0x23, -1);
  EXPECT_EQ(device->ReadFormatCapacities(), 0u);
}

TEST_F(AspiDeviceTest, BufferCapacityFields) {
  ASSERT_TRUE(InitAndSelect());
  // Bytes 4 to 7 hold the buffer length (0x100000) and bytes 8 to 11 the free space (0x40000), so
  // used is 0x100000 - 0x40000 = 0xC0000. Free space equal to or above the buffer gives 0 used,
  // never a wrap.
  Reply(0x5C, -1, Bytes{0, 10, 0, 0, 0, 0x10, 0, 0, 0, 0x04, 0, 0});
  EXPECT_TRUE(device->ReadBufferCapacity());
  EXPECT_EQ(device->GetBufferSize(), 0x100000u);
  EXPECT_EQ(device->GetBufferUsed(), 0xC0000u);
  Reply(0x5C, -1, Bytes{0, 10, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0});
  device->ReadBufferCapacity();
  EXPECT_EQ(device->GetBufferUsed(), 0u);
  Reply(0x5C, -1, Bytes{0, 10, 0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0});  // more free than the buffer
  device->ReadBufferCapacity();
  EXPECT_EQ(device->GetBufferUsed(), 0u);
  Fail(0x5C, -1);
  EXPECT_FALSE(device->ReadBufferCapacity());
  // A failed request also clears the stored buffer size.
  EXPECT_EQ(device->GetBufferSize(), 0u);
}

TEST_F(AspiDeviceTest, TransferStatisticsCountAndSample) {
  ASSERT_TRUE(InitAndSelect());
  // Static so the 8 KiB of sector data sits outside the test's stack frame.
  static uint8_t block[2048 * 4];
  EXPECT_EQ(device->GetCurrentSpeed(), 0u);
  // Each call counts as one transfer whatever its sector count, and any transfer makes the sampled
  // speed non-zero until the statistics are reset.
  for (int i = 0; i < 3; ++i) device->ReadSectors(0, 4, block);
  device->WriteSectors(0, 1, 2048, block);
  EXPECT_EQ(device->ReadTransfers(), 3);
  EXPECT_EQ(device->WriteTransfers(), 1);
  EXPECT_GT(device->GetCurrentSpeed(), 0u);
  device->ResetSpeedStatistics();
  EXPECT_EQ(device->GetCurrentSpeed(), 0u);
}

TEST_F(AspiDeviceTest, RandomRepliesNeverBreakTheQueries) {
  ASSERT_TRUE(InitAndSelect());
  // A fixed seed makes every run send the same junk, so a crash can be reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    auto junk = [&] {
      // Between 0 and 199 random bytes per opcode, which covers empty, short and overlong answers.
      Bytes b(random() % 200);
      for (auto& x : b) x = static_cast<uint8_t>(random());
      return b;
    };
    for (uint8_t op : {0x5A, 0x46, 0x43, 0x51, 0x52, 0x23, 0x28, 0x5C}) Reply(op, -1, junk());
    device->ReadCapabilities();
    device->GetMediumType();
    device->GetSessionCount();
    device->IsDiscWritable();
    device->GetFreeBlocks();
    device->GetDiscCapacity();
    device->ReadBufferCapacity();
    // round % 23 walks every medium code from 0 to 22, and the two flags alternate independently.
    device->SetWriteParameters(round % 2, false, static_cast<uint8_t>(round % 23), round % 3);
  }
  SUCCEED();
}

}  // namespace
}  // namespace qmk::device::testing

namespace qmk::device::testing {
namespace {

// A finalized disc on a drive that fails disc-information, track-information and format-capacity
// requests still reports a capacity. READ CAPACITY is tried first, then the table of contents, and
// 0 is returned when both fail.
TEST_F(AspiDeviceTest, CapacityOfAFinalizedDiscInADriveThatRejectsRecorderQueries) {
  ASSERT_TRUE(InitAndSelect());
  Reply(0x46, Feature(0), FeatureReply(0x10, 0, 0));  // DVD-ROM profile
  ASSERT_EQ(device->GetMediumType(), 4);
  for (uint8_t opcode : {0x51, 0x52, 0x23}) Fail(opcode, -1);
  // READ CAPACITY: last LBA 2000 -> 2001 blocks.
  Reply(0x25, -1, {0, 0, 0x07, 0xD0, 0, 0, 0x08, 0});
  EXPECT_EQ(device->GetDiscCapacity(), 2001u);
  // Without READ CAPACITY the lead-out in the table of contents tells it.
  Fail(0x25, -1);
  // A one-track table of contents whose descriptor for track 0xAA, the lead-out, holds address
  // 0x0FA0 = 4000.
  Reply(0x43, -1, {0, 10, 1, 1, 0, 0x14, 0xAA, 0, 0, 0, 0x0F, 0xA0});
  EXPECT_EQ(device->GetDiscCapacity(), 4000u);
  Fail(0x43, -1);
  EXPECT_EQ(device->GetDiscCapacity(), 0u);
}

// Three sources are tried in order. The first is track information addressed by session number.
// The second is the session-information table of contents, which gives only the last session's
// first track and start. The third is the full table of contents, which finds an earlier session's
// first track through its A0 entry and then that track's start.
TEST_F(AspiDeviceTest, SessionStartByItsNumberOrFromTheTableOfContents) {
  ASSERT_TRUE(InitAndSelect());
  // Asked by session number (address type 2), not as track 2.
  Reply(0x52, 2, TrackInfo(30000, 0, 1200));
  Mark();
  uint32_t start = 0;
  ASSERT_TRUE(device->FindSessionStart(2, &start));
  EXPECT_EQ(start, 30000u);
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent()[0].cdb[1] & 0x03, 2);
  // The drive rejects it: the last session's start from the session information.
  Fail(0x52, -1);
  // First session 1, last session 2, and the last session starts with track 3 at 0x7530 = 30000.
  Reply(0x43, int64_t{1} << 24, {0, 10, 1, 2, 0, 0x14, 3, 0, 0, 0, 0x75, 0x30});
  start = 0;
  ASSERT_TRUE(device->FindSessionStart(2, &start));
  EXPECT_EQ(start, 30000u);
  // An earlier session from the full table of contents: its first track (A0h) and that track's start.
  Reply(0x43, int64_t{2} << 24,
        {0, 2 + 2 * 11, 1, 2,                      //
         1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0,    // session 1 starts with track 1
         1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0});     // track 1 at 00:02:00 = LBA 0
  // 00:02:00 is 2 * 75 = 150 frames, and minus the 150-frame offset that gives LBA 0.
  ASSERT_TRUE(device->FindSessionStart(1, &start));
  EXPECT_EQ(start, 0u);
  // Session 3 appears in neither table, so the lookup fails.
  EXPECT_FALSE(device->FindSessionStart(3, &start));
  Fail(0x43, int64_t{1} << 24);
  Fail(0x43, int64_t{2} << 24);
  EXPECT_FALSE(device->FindSessionStart(1, &start));
}

}  // namespace
}  // namespace qmk::device::testing
