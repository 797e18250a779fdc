// Write-once and sequential media: blank answers, the next writable address,
// track and session closing and the addresses of later sessions.
#include <fstream>
#include <iterator>

#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

const std::vector<TMediaKind> kSequential = {TMediaKind::kCdR,     TMediaKind::kCdRw,     TMediaKind::kDvdR,
                                             TMediaKind::kDvdRw,   TMediaKind::kDvdPlusR, TMediaKind::kDvdPlusRDl,
                                             TMediaKind::kBdR};

// Page 05h a host sets for incremental data on each medium.
void PrepareDataWrites(TDriveHarness& h, TMediaKind kind) {
  bool cd = kind == TMediaKind::kCdR || kind == TMediaKind::kCdRw;
  bool dvdMinus = kind == TMediaKind::kDvdR || kind == TMediaKind::kDvdRw;
  if (cd) {
    ASSERT_TRUE(IsGood(h.SetWriteType(1)));
  }
  if (dvdMinus) {
    ASSERT_TRUE(IsGood(h.SetWriteType(0)));
  }
}

TEST(SequentialMedia, BlankDiscAnswers) {
  TDriveHarness h;
  for (TMediaKind kind : kSequential) {
    const TMediaInfo* info = FindMedia(kind);
    SCOPED_TRACE(info->name);
    h.Insert(kind);
    TReplyData di = h.DiscInfo();
    ASSERT_TRUE(IsGood(di.result));
    EXPECT_EQ(di.U16(0), 32);
    EXPECT_EQ(di.U8(2) & 0x03, 0);                       // blank
    EXPECT_EQ((di.U8(2) >> 2) & 0x03, 0);                // empty last session
    EXPECT_EQ((di.U8(2) & 0x10) != 0, info->erasable);
    EXPECT_EQ(di.U8(4), 1);                              // one (empty) session
    EXPECT_EQ(di.U8(5), 1);
    EXPECT_EQ(di.U8(6), 1);
    TReplyData ti = h.TrackInfo(1, 0xFF);
    ASSERT_TRUE(IsGood(ti.result));
    EXPECT_EQ(ti.U8(2), 1);
    EXPECT_EQ(ti.U8(6) & 0x40, 0x40);  // blank
    EXPECT_EQ(ti.U8(7) & 0x01, 0x01);  // NWA valid
    EXPECT_EQ(ti.U32(8), 0u);
    EXPECT_EQ(ti.U32(12), 0u);
    EXPECT_EQ(ti.U32(16), static_cast<uint32_t>(info->defaultCapacity));
    EXPECT_TRUE(HasSense(h.Toc(0).result, sense::kInvalidFieldInCdb));
    EXPECT_TRUE(HasSense(h.TrackInfo(1, 2).result, sense::kInvalidFieldInCdb));
    EXPECT_TRUE(HasSense(h.Read(0, 1).result, sense::kLbaOutOfRange));
  }
}

TEST(SequentialMedia, WritesOnlyAtTheNextWritableAddress) {
  TDriveHarness h;
  for (TMediaKind kind : kSequential) {
    SCOPED_TRACE(FindMedia(kind)->name);
    h.Insert(kind, 1000);
    PrepareDataWrites(h, kind);
    EXPECT_TRUE(HasSense(h.Write(16, 16), sense::kInvalidAddressForWrite));
    ASSERT_TRUE(IsGood(h.Write(0, 32, 0x11)));
    ASSERT_TRUE(IsGood(h.Write(32, 8, 0x22)));
    EXPECT_EQ(h.Nwa(), 40u);
    EXPECT_TRUE(HasSense(h.Write(0, 1), sense::kInvalidAddressForWrite));
    EXPECT_TRUE(HasSense(h.Write(41, 1), sense::kInvalidAddressForWrite));
    EXPECT_TRUE(HasSense(h.Write(40, 961), sense::kLbaOutOfRange));
    TReplyData di = h.DiscInfo();
    EXPECT_EQ(di.U8(2) & 0x03, 1);          // appendable
    EXPECT_EQ((di.U8(2) >> 2) & 0x03, 1);   // incomplete session
    TReplyData ti = h.TrackInfo(1, 1);
    EXPECT_EQ(ti.U8(6) & 0x40, 0);          // no longer blank
    EXPECT_EQ(ti.U32(28), 39u);             // last recorded address
    TReplyData back = h.Read(30, 4);
    ASSERT_TRUE(IsGood(back.result));
    EXPECT_EQ(back.data[0], 0x11);
    EXPECT_EQ(back.data[2 * 2048], 0x22);
    EXPECT_TRUE(HasSense(h.Read(40, 1).result, sense::kLbaOutOfRange));
  }
}

TEST(SequentialMedia, SessionsStartWhereRealDiscsPutThem) {
  struct TCase {
    TMediaKind kind;
    int64_t secondSession;  // first writable block after a 300-block session
    int64_t thirdSession;   // after a second 300-block session
  };
  // CD: run-out 2, lead-out 6750 (then 2250), lead-in 4500, pregap 150.
  // DVD: tracks padded to 16-block ECC blocks, then the border or closure.
  const std::vector<TCase> cases = {
      {TMediaKind::kCdR, 302 + 11400, 11702 + 302 + 6900},
      {TMediaKind::kCdRw, 302 + 11400, 11702 + 302 + 6900},
      {TMediaKind::kDvdR, 304 + 17408, 17712 + 304 + 4096},
      {TMediaKind::kDvdPlusR, 304 + 1536, 1840 + 304 + 1536},
      {TMediaKind::kBdR, 320, 640},
  };
  TDriveHarness h;
  for (const TCase& c : cases) {
    SCOPED_TRACE(FindMedia(c.kind)->name);
    h.Insert(c.kind);
    PrepareDataWrites(h, c.kind);
    ASSERT_TRUE(IsGood(h.Write(0, 300)));
    ASSERT_TRUE(IsGood(h.CloseTrack(1)));
    ASSERT_TRUE(IsGood(h.CloseFunction(2)));
    TReplyData di = h.DiscInfo();
    EXPECT_EQ(di.U8(2) & 0x03, 1);         // appendable
    EXPECT_EQ((di.U8(2) >> 2) & 0x03, 0);  // next session empty
    EXPECT_EQ(di.U8(4), 2);
    EXPECT_EQ(di.U8(5), 2);
    EXPECT_EQ(h.Nwa(), static_cast<uint32_t>(c.secondSession));
    ASSERT_TRUE(IsGood(h.Write(c.secondSession, 300)));
    ASSERT_TRUE(IsGood(h.CloseFunction(2)));
    EXPECT_EQ(h.Nwa(), static_cast<uint32_t>(c.thirdSession));
    // The session TOC names the last complete session's first track.
    TReplyData s = h.Toc(1);
    ASSERT_TRUE(IsGood(s.result));
    EXPECT_EQ(s.U8(3), 2);
    EXPECT_EQ(s.U8(6), 2);
    EXPECT_EQ(s.U32(8), static_cast<uint32_t>(c.secondSession));
    // Track information by session number.
    EXPECT_EQ(h.TrackInfo(2, 2).U32(8), static_cast<uint32_t>(c.secondSession));
    // The first session's data reads back.
    EXPECT_TRUE(IsGood(h.Read(299, 1).result));
  }
}

TEST(SequentialMedia, CdTocListsTracksWithRunOutAndMsfAddresses) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(1, 8, 4, 0)));
  ASSERT_TRUE(IsGood(h.Write(0, 400)));
  ASSERT_TRUE(IsGood(h.CloseTrack(1)));
  EXPECT_EQ(h.Nwa(), 400u + 2 + 150);  // run-out, then the next track's pregap
  ASSERT_TRUE(IsGood(h.Write(552, 300)));
  ASSERT_TRUE(IsGood(h.CloseFunction(2)));  // multi-session off: the disc is finalized
  TReplyData di = h.DiscInfo();
  EXPECT_EQ(di.U8(2) & 0x03, 2);
  EXPECT_EQ(di.U32(20), 0xFFFFFFFFu);
  EXPECT_TRUE(HasSense(h.TrackInfo(1, 0xFF).result, sense::kInvalidFieldInCdb));
  EXPECT_TRUE(HasSense(h.Write(854, 1), sense::kInvalidAddressForWrite));

  TReplyData toc = h.Toc(0);
  ASSERT_TRUE(IsGood(toc.result));
  ASSERT_EQ(toc.U16(0), 2 + 3 * 8);
  EXPECT_EQ(toc.U8(2), 1);
  EXPECT_EQ(toc.U8(3), 2);
  EXPECT_EQ(toc.U8(5), 0x14);
  EXPECT_EQ(toc.U32(8), 0u);
  EXPECT_EQ(toc.U32(16), 552u);
  EXPECT_EQ(toc.U8(22), 0xAA);
  EXPECT_EQ(toc.U32(24), 854u);
  TReplyData msf = h.Toc(0, true);
  EXPECT_EQ(msf.U32(8), 0x00000200u);  // 00:02:00
  EXPECT_EQ(h.In(Cdb({0x25}), 8).U32(0), 853u);
  // The two run-out blocks are on the disc but unreadable.
  EXPECT_TRUE(IsGood(h.Read(399, 1).result));
  EXPECT_TRUE(HasSense(h.Read(400, 1).result, sense::kUnrecoveredReadError));
  // Full TOC: A0/A1/A2 and both tracks in session 1.
  TReplyData full = h.Toc(2);
  ASSERT_TRUE(IsGood(full.result));
  EXPECT_EQ((full.data.size() - 4) / 11, 5u);
  EXPECT_EQ(full.U8(4 + 3), 0xA0);
  EXPECT_EQ(full.U8(4 + 2 * 11 + 3), 0xA2);
  // ATIP shows an 80-minute CD-R.
  TReplyData atip = h.Toc(4);
  ASSERT_TRUE(IsGood(atip.result));
  EXPECT_EQ(atip.U8(12), 79);
  EXPECT_EQ(atip.U8(13), 59);
  EXPECT_EQ(atip.U8(14), 74);
  EXPECT_EQ(atip.U8(6) & 0x40, 0);  // not CD-RW
}

TEST(SequentialMedia, DvdMediaHaveNoAtipAndFinalizeTheirOwnWay) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  EXPECT_TRUE(HasSense(h.Toc(4).result, sense::kInvalidFieldInCdb));
  EXPECT_TRUE(HasSense(h.CloseFunction(2), sense::kCommandSequenceError));  // nothing to close
  ASSERT_TRUE(IsGood(h.Write(0, 10)));
  ASSERT_TRUE(IsGood(h.CloseFunction(5)));  // DVD+R: close session and finalize
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 2);
  EXPECT_TRUE(HasSense(h.Write(16, 16), sense::kInvalidAddressForWrite));
  TReplyData toc = h.Toc(0);
  ASSERT_TRUE(IsGood(toc.result));
  EXPECT_EQ(toc.U32(16), 16u);  // lead-out after the padded track

  // DVD+R DL takes function 6 too; DVD-R takes neither.
  h.Insert(TMediaKind::kDvdPlusRDl);
  ASSERT_TRUE(IsGood(h.Write(0, 10)));
  EXPECT_TRUE(IsGood(h.CloseFunction(6)));
  h.Insert(TMediaKind::kDvdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(0)));
  ASSERT_TRUE(IsGood(h.Write(0, 10)));
  EXPECT_TRUE(HasSense(h.CloseFunction(5), sense::kInvalidFieldInCdb));
  // Without the multi-session bits a DVD-R border closes the disc.
  ASSERT_TRUE(IsGood(h.SetWriteType(0, 8, 5, 0)));
  ASSERT_TRUE(IsGood(h.CloseFunction(2)));
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 2);
}

TEST(SequentialMedia, ReservedTracksAndDvdMinusDiscAtOnce) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  auto reserve = Cdb({0x53});
  Put32(reserve.data() + 5, 1000);
  ASSERT_TRUE(IsGood(h.In(reserve, 0).result));
  TReplyData t1 = h.TrackInfo(1, 1);
  EXPECT_EQ(t1.U8(6) & 0x80, 0x80);  // reserved
  EXPECT_EQ(t1.U32(24), 1008u);      // rounded to ECC blocks
  EXPECT_EQ(h.Nwa(), 1008u);         // the invisible track follows
  EXPECT_EQ(h.TrackInfo(1, 0xFF).U8(2), 2);
  ASSERT_TRUE(IsGood(h.Write(1008, 16, 0x02)));
  ASSERT_TRUE(IsGood(h.Write(0, 16, 0x01)));
  EXPECT_EQ(h.TrackInfo(1, 1).U32(12), 16u);
  // The incomplete second track blocks further reservations.
  EXPECT_TRUE(HasSense(h.In(reserve, 0).result, sense::kCommandSequenceError));

  // DVD-R disc-at-once: a reservation first, then one track that closes the disc.
  h.Insert(TMediaKind::kDvdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(2, 8, 4, 0)));
  EXPECT_TRUE(HasSense(h.Write(0, 16), sense::kCommandSequenceError));
  Put32(reserve.data() + 5, 32);
  ASSERT_TRUE(IsGood(h.In(reserve, 0).result));
  ASSERT_TRUE(IsGood(h.Write(0, 32)));
  ASSERT_TRUE(IsGood(h.In(Cdb({0x35}), 0).result));
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 2);
}

TEST(SequentialMedia, TestWriteLeavesTheDiscBlank) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetPage05([](uint8_t* p) {
    p[2] = 0x11;  // test write, track at once
    p[3] = 0xC4;
    p[4] = 0x08;
  })));
  ASSERT_TRUE(IsGood(h.Write(0, 100)));
  EXPECT_EQ(h.Nwa(), 100u);  // the simulation advances
  ASSERT_TRUE(IsGood(h.CloseTrack(1)));
  ASSERT_TRUE(IsGood(h.SetWriteType(1)));  // test write off
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);
  EXPECT_EQ(h.Nwa(), 0u);
  // DVD+R offers no simulation.
  h.Insert(TMediaKind::kDvdPlusR);
  EXPECT_TRUE(HasSense(h.SetPage05([](uint8_t* p) { p[2] = 0x10; }), sense::kInvalidFieldInParameterList));
}

TEST(SequentialMedia, ExportKeepsEverySessionAtItsAddress) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  ASSERT_TRUE(IsGood(h.Write(0, 16, 0x01)));
  ASSERT_TRUE(IsGood(h.CloseFunction(2)));
  uint32_t second = h.Nwa();
  EXPECT_EQ(second, 16u + 1536);
  ASSERT_TRUE(IsGood(h.Write(second, 16, 0x02)));
  TTempFolder out;
  std::string path = out.Path() + "/disc.img";
  std::vector<int64_t> sessions;
  std::string error;
  ASSERT_TRUE(h.Control().Export(0, path, &sessions, &error)) << error;
  EXPECT_EQ(sessions, (std::vector<int64_t>{0, second}));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), (second + 16) * 2048u);
  EXPECT_EQ(image[15 * 2048], 0x01);
  EXPECT_EQ(image[100 * 2048], 0x00);  // the gap between sessions
  EXPECT_EQ(image[second * 2048], 0x02);
}

}  // namespace
}  // namespace qmk::vrecorder::test
