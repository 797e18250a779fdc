// Mode pages 05h and 2Ah, speed selection and clamping, GET PERFORMANCE and
// the drive buffer.
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

// Builds MODE SELECT(10) with the PF bit (10h) set. The parameter list is an 8-byte all-zero
// header followed by the page, and bytes 7–8 carry the list length, so a 52-byte page gives 60.
TCommandResult ModeSelect(TDriveHarness& h, const std::vector<uint8_t>& page) {
  std::vector<uint8_t> list(8, 0);
  list.insert(list.end(), page.begin(), page.end());
  auto cdb = Cdb({0x55, 0x10});
  Put16(cdb.data() + 7, static_cast<uint32_t>(list.size()));
  return h.Out(cdb, list);
}

// MODE SENSE(10) of page 2Ah, current values, with allocation 0100h. The page starts after the
// 8-byte header, so U16(36) reads page bytes 28–29, the field these tests treat as the current
// write speed.
uint16_t CurrentWriteSpeed(TDriveHarness& h) {
  TReplyData r = h.In(Cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00}), 256);
  return r.U16(8 + 28);
}

TEST(ModePages, WriteParametersRoundTripAndDefaults) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetPage05([](uint8_t* p) {
    p[2] = 0x41;  // BUFE, track at once
    p[3] = 0xC5;  // multi-session, data incremental
    p[4] = 0x0A;  // mode 2 form 1
    p[8] = 0x20;  // CD-ROM XA session
    Put32(p + 10, 0);
    Put16(p + 14, 150);
  })));
  std::vector<uint8_t> page = h.Page05();
  // Byte 1 is the page length 32h (50), and with the 2-byte page header page 05h is 52 bytes.
  ASSERT_EQ(page.size(), 52u);
  EXPECT_EQ(page[0] & 0x3F, 0x05);
  EXPECT_EQ(page[1], 0x32);
  EXPECT_EQ(page[2], 0x41);
  EXPECT_EQ(page[3], 0xC5);
  EXPECT_EQ(page[4], 0x0A);
  EXPECT_EQ(page[8], 0x20);
  // Default values are those of a freshly powered drive; changeable bits are reported.
  TReplyData def = h.In(Cdb({0x5A, 0, 0x85, 0, 0, 0, 0, 0, 60}), 60);
  EXPECT_EQ(def.U8(8 + 2), 0x01);
  EXPECT_EQ(def.U8(8 + 4), 0x08);
  TReplyData mask = h.In(Cdb({0x5A, 0, 0x45, 0, 0, 0, 0, 0, 60}), 60);
  EXPECT_EQ(mask.U8(8 + 2) & 0x0F, 0x0F);
  EXPECT_TRUE(HasSense(h.In(Cdb({0x5A, 0, 0xC5, 0, 0, 0, 0, 0, 60}), 60).result, sense::kSavingNotSupported));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 60}), 60).result, sense::kInvalidFieldInCdb));
  // All pages: 05h then 2Ah.
  TReplyData all = h.In(Cdb({0x5A, 0, 0x3F, 0, 0, 0, 0, 0x02, 0x00}), 512);
  ASSERT_TRUE(IsGood(all.result));
  EXPECT_EQ(all.U16(0), all.data.size() - 2);
  EXPECT_EQ(all.U8(8 + 52) & 0x3F, 0x2A);
}

TEST(ModePages, InvalidPageContentsAreRefused) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdR);
  const std::vector<uint8_t> before = h.Page05();
  struct TCase {
    const char* what;
    size_t byte;
    uint8_t value;
  };
  const std::vector<TCase> cases = {
      {"write type 5", 2, 0x05},
      {"layer jump", 2, 0x04},
      {"raw writing", 2, 0x03},
      {"track at once on DVD-R", 2, 0x01},
      {"reserved multi-session value", 3, 0x84},
      {"reserved data block type", 4, 0x05},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the saved page with byte 2 set to 0, so only the case's own byte makes
    // it invalid. When the case targets byte 2, its value replaces that 0.
    std::vector<uint8_t> page = before;
    page[2] = 0x00;
    page[c.byte] = c.value;
    EXPECT_TRUE(HasSense(ModeSelect(h, page), sense::kInvalidFieldInParameterList));
  }
  // An 18-byte page with page length 16 is consistent in itself but shorter than page 05h, and it
  // is refused.
  std::vector<uint8_t> shortPage(before.begin(), before.begin() + 18);
  shortPage[1] = 16;
  EXPECT_TRUE(HasSense(ModeSelect(h, shortPage), sense::kInvalidFieldInParameterList));
  EXPECT_TRUE(HasSense(ModeSelect(h, {0x08, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                       sense::kInvalidFieldInParameterList));
  // Page 2Ah holds nothing a host may change.
  TReplyData cap = h.In(Cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00}), 256);
  // Sending page 2Ah back exactly as read is accepted. Flipping one bit, here in byte 28, is
  // refused.
  std::vector<uint8_t> page2a(cap.data.begin() + 8, cap.data.end());
  EXPECT_TRUE(IsGood(ModeSelect(h, page2a)));
  page2a[28] ^= 0x01;
  EXPECT_TRUE(HasSense(ModeSelect(h, page2a), sense::kInvalidFieldInParameterList));
  // A parameter list longer than the data sent.
  auto cdb = Cdb({0x55, 0x10});
  // The CDB announces 200 bytes but only 60 are sent, which gives a length error. The final
  // compare shows that none of the refusals changed page 05h.
  Put16(cdb.data() + 7, 200);
  EXPECT_TRUE(HasSense(h.Out(cdb, std::vector<uint8_t>(60)), sense::kParameterListLengthError));
  EXPECT_EQ(h.Page05(), before);
}

TEST(Speeds, RequestsClampToTheMediumsSpeedsAndShowInPage2A) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  const std::vector<uint32_t>& speeds = FindMedia(TMediaKind::kDvdPlusR)->writeSpeeds;
  EXPECT_EQ(CurrentWriteSpeed(h), speeds.front());
  struct TCase {
    uint16_t request;
    uint32_t expected;
  };
  // SET CD SPEED write requests are in kB/s. FFFFh gets the fastest speed. 10000 lies between
  // listed speeds and drops to the next lower one, 5540, while an exact 11080 is kept. 30000
  // clamps to the top and 1000 rises to the slowest, so the list runs fastest first.
  const std::vector<TCase> cases = {
      {0xFFFF, speeds.front()}, {10000, 5540}, {11080, 11080}, {30000, speeds.front()}, {1000, speeds.back()}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.request);
    // The read speed FFFFh goes in bytes 2–3 and the write speed in bytes 4–5.
    auto cdb = Cdb({0xBB, 0, 0xFF, 0xFF});
    Put16(cdb.data() + 4, c.request);
    ASSERT_TRUE(IsGood(h.In(cdb, 0).result));
    EXPECT_EQ(CurrentWriteSpeed(h), c.expected);
  }
  // SET STREAMING: 16620 kB in 1000 ms is 12x.
  std::vector<uint8_t> perf(28, 0);
  Put32(perf.data() + 8, 1000);
  Put32(perf.data() + 12, 22160);
  Put32(perf.data() + 16, 1000);
  Put32(perf.data() + 20, 16620);
  Put32(perf.data() + 24, 1000);
  auto streaming = Cdb({0xB6});
  Put16(streaming.data() + 9, 28);
  ASSERT_TRUE(IsGood(h.Out(streaming, perf)));
  EXPECT_EQ(CurrentWriteSpeed(h), 16620);
  Put32(perf.data() + 24, 0);
  EXPECT_TRUE(HasSense(h.Out(streaming, perf), sense::kInvalidFieldInParameterList));

  // Page 2Ah lists each write speed; GET PERFORMANCE type 3 the same.
  TReplyData cap = h.In(Cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00}), 256);
  // Page bytes 30–31 count the write speed descriptors, and page length byte 1 is 30 plus 4 per
  // descriptor, so 4 speeds would give 46. Each descriptor has its speed in its bytes 2–3.
  ASSERT_EQ(cap.U16(8 + 30), speeds.size());
  EXPECT_EQ(cap.U8(8 + 1), 30 + 4 * speeds.size());
  for (size_t i = 0; i < speeds.size(); ++i) EXPECT_EQ(cap.U16(8 + 32 + 4 * i + 2), speeds[i]);
  // GET PERFORMANCE type 03h with at most 16 descriptors (byte 9) returns an 8-byte header plus 16
  // bytes per speed. The first descriptor holds the medium's default capacity at bytes 4–7 and the
  // fastest speed at 12–15. Type 07h is refused.
  TReplyData perfReply = h.In(Cdb({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0x03}), 1024);
  ASSERT_TRUE(IsGood(perfReply.result));
  ASSERT_EQ(perfReply.data.size(), 8 + 16 * speeds.size());
  EXPECT_EQ(perfReply.U32(8 + 12), speeds.front());
  EXPECT_EQ(perfReply.U32(8 + 4), static_cast<uint32_t>(FindMedia(TMediaKind::kDvdPlusR)->defaultCapacity));
  EXPECT_TRUE(HasSense(h.In(Cdb({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0x07}), 1024).result, sense::kInvalidFieldInCdb));
  // CD speeds: 48x is the top.
  h.Insert(TMediaKind::kCdR);
  // Inserting a CD-R resets the current write speed to that medium's top speed, 8467.
  EXPECT_EQ(CurrentWriteSpeed(h), 8467);
}

TEST(DriveBuffer, FillsWithWritesAndEmptiesOnSynchronizeCache) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(1)));
  // The write speed in bytes 4–5 is 02C2h, which is 706.
  auto speed = Cdb({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC2});  // 706 kB/s, 4x
  ASSERT_TRUE(IsGood(h.In(speed, 0).result));
  TFaults slow;
  slow.slow = true;
  std::string error;
  // With the slow fault armed, the buffer does not empty at once, so the reads below see it partly
  // full.
  ASSERT_TRUE(h.Control().ArmFaults(0, slow, &error));
  // READ BUFFER CAPACITY with allocation 12: bytes 4–7 hold the buffer size and 8–11 the free
  // space, equal while the buffer is empty.
  TReplyData empty = h.In(Cdb({0x5C, 0, 0, 0, 0, 0, 0, 0, 12}), 12);
  ASSERT_TRUE(IsGood(empty.result));
  EXPECT_EQ(empty.U32(4), kDriveBufferBytes);
  EXPECT_EQ(empty.U32(8), kDriveBufferBytes);
  // 800 KB at 706 kB/s takes more than a second to drain.
  ASSERT_TRUE(IsGood(h.Write(0, 400)));
  TReplyData filled = h.In(Cdb({0x5C, 0, 0, 0, 0, 0, 0, 0, 12}), 12);
  EXPECT_LT(filled.U32(8), kDriveBufferBytes - 200 * 1024);
  // With the Block bit (byte 1 = 1) set, reply byte 3 bit 0 is set and bytes 8–11 count free
  // 2048-byte blocks instead of bytes.
  TReplyData blocks = h.In(Cdb({0x5C, 1, 0, 0, 0, 0, 0, 0, 12}), 12);
  EXPECT_EQ(blocks.U8(3) & 1, 1);
  EXPECT_LT(blocks.U32(8), kDriveBufferBytes / 2048);
  // SYNCHRONIZE CACHE returns only once the buffer is empty, so its free space is back to the full
  // size.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x35}), 0).result));
  EXPECT_EQ(h.In(Cdb({0x5C, 0, 0, 0, 0, 0, 0, 0, 12}), 12).U32(8), kDriveBufferBytes);
}

}  // namespace
}  // namespace qmk::vrecorder::test
