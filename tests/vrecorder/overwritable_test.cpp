// Overwritable media and erasing: DVD+RW, DVD-RW restricted overwrite,
// DVD-RAM, BD-RE; BLANK and FORMAT UNIT with their format types.
#include <algorithm>

#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

// FORMAT UNIT with FmtData and format code 1 (11h). The 12-byte list has descriptor length 8 at
// bytes 2–3, the block count at 4–7, the type in the upper six bits of byte 8 (26h becomes 98h)
// and the parameter at 9–11. Byte 1 stays 0, so IMMED is off here.
TCommandResult Format(TDriveHarness& h, uint32_t blocks, int type, uint32_t parameter = 0) {
  std::vector<uint8_t> list(12, 0);
  Put16(list.data() + 2, 8);
  Put32(list.data() + 4, blocks);
  list[8] = static_cast<uint8_t>(type << 2);
  Put24(list.data() + 9, parameter);
  return h.Out(Cdb({0x04, 0x11}), list);
}

// BLANK takes the blanking type in byte 1; the IMMED test later sets 10h there.
TCommandResult Blank(TDriveHarness& h, int type) { return h.In(Cdb({0xA1, type}), 0).result; }

TEST(OverwritableMedia, DvdPlusRwFormatsOnFirstWriteAndOverwritesAnywhere) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusRw, 4096);
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);
  // The first write to a blank DVD+RW, here at 1000, formats it in the background. The disc status
  // becomes 2 with background format status 1, and the close function 2 at 798 turns that into 3.
  ASSERT_TRUE(IsGood(h.Write(1000, 16, 0x31)));
  ASSERT_TRUE(IsGood(h.Write(0, 16, 0x30)));
  ASSERT_TRUE(IsGood(h.Write(1000, 1, 0x32)));  // rewrite in place
  TReplyData di = h.DiscInfo();
  EXPECT_EQ(di.U8(2) & 0x03, 2);
  EXPECT_EQ(di.U8(7) & 0x03, 1);  // background format incomplete
  EXPECT_EQ(h.Read(1000, 1).data[0], 0x32);
  EXPECT_EQ(h.Read(1001, 1).data[0], 0x31);
  EXPECT_EQ(h.Read(2000, 1).data[0], 0x00);  // formatted, never written: zeros
  // A 16-block write at 4090 would end at 4105, past the 4096 blocks of this disc.
  EXPECT_TRUE(HasSense(h.Write(4090, 16), sense::kLbaOutOfRange));
  ASSERT_TRUE(IsGood(h.CloseFunction(2)));
  EXPECT_EQ(h.DiscInfo().U8(7) & 0x03, 3);
  // READ CAPACITY gives the last LBA, 4095 for 4096 blocks, and track 1 spans all 4096.
  EXPECT_EQ(h.In(Cdb({0x25}), 8).U32(0), 4095u);
  TReplyData ti = h.TrackInfo(1, 1);
  EXPECT_EQ(ti.U32(24), 4096u);
  EXPECT_EQ(ti.U8(7) & 0x01, 0);  // no next writable address on overwritable media
  // DVD+RW takes BLANK nowhere; FORMAT UNIT type 26h only.
  EXPECT_TRUE(HasSense(Blank(h, 0), sense::kIncompatibleFormatWrite));
  EXPECT_TRUE(HasSense(Format(h, 0, 0x10), sense::kInvalidFieldInParameterList));
  EXPECT_TRUE(IsGood(Format(h, 0, 0x26)));
}

TEST(OverwritableMedia, DvdRwMovesBetweenSequentialAndRestrictedOverwrite) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdRw, 8192);
  EXPECT_EQ(h.Profile(), kProfileDvdRwSeq);
  // Quick format (type 15h, parameter 16) moves the profile from sequential to restricted
  // overwrite and marks the disc complete.
  ASSERT_TRUE(IsGood(Format(h, 0, 0x15, 16)));  // quick format
  EXPECT_EQ(h.Profile(), kProfileDvdRwRestricted);
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 2);
  ASSERT_TRUE(IsGood(h.Write(32, 16, 0x44)));
  // Restricted overwrite takes writes only on ECC block boundaries: 32 is a multiple of 16, 40 is
  // not.
  EXPECT_TRUE(HasSense(h.Write(40, 16), sense::kInvalidAddressForWrite));  // not on an ECC block
  EXPECT_EQ(h.Read(32, 1).data[0], 0x44);
  // READ FORMAT CAPACITIES: the current capacity descriptor has its block count at 4–7 and its
  // type in the low bits of byte 8, where 2 means formatted.
  TReplyData caps = h.In(Cdb({0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), 256);
  ASSERT_TRUE(IsGood(caps.result));
  EXPECT_EQ(caps.U8(8) & 0x03, 2);  // formatted
  EXPECT_EQ(caps.U32(4), 8192u);
  // Full blank: sequential and blank again, data gone.
  ASSERT_TRUE(IsGood(Blank(h, 0)));
  EXPECT_EQ(h.Profile(), kProfileDvdRwSeq);
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);
  // A minimal blank leaves room only for disc-at-once.
  ASSERT_TRUE(IsGood(h.SetWriteType(0)));
  ASSERT_TRUE(IsGood(h.Write(0, 16)));
  ASSERT_TRUE(IsGood(Blank(h, 1)));
  EXPECT_TRUE(HasSense(h.Write(0, 16), sense::kIllegalModeForTrack));
  EXPECT_TRUE(HasSense(Blank(h, 2), sense::kInvalidFieldInCdb));
}

TEST(OverwritableMedia, FormatTypesPerMediumAndRefusals) {
  struct TCase {
    TMediaKind kind;
    int type;
    bool accepted;
    TSense refusal;
  };
  const std::vector<TCase> cases = {
      {TMediaKind::kDvdRam, 0x00, true, {}},
      {TMediaKind::kDvdRam, 0x26, false, sense::kInvalidFieldInParameterList},
      {TMediaKind::kBdRe, 0x00, true, {}},
      {TMediaKind::kBdRe, 0x30, true, {}},
      {TMediaKind::kBdRe, 0x31, true, {}},
      {TMediaKind::kBdRe, 0x26, false, sense::kInvalidFieldInParameterList},
      {TMediaKind::kDvdPlusR, 0x26, false, sense::kCannotFormatIncompatible},
      {TMediaKind::kCdR, 0x00, false, sense::kCannotFormatIncompatible},
      {TMediaKind::kBdR, 0x00, false, sense::kCannotFormatIncompatible},
  };
  TDriveHarness h;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(FindMedia(c.kind)->name) + " type " + std::to_string(c.type));
    h.Insert(c.kind);
    TCommandResult r = Format(h, 0, c.type);
    if (c.accepted) {
      EXPECT_TRUE(IsGood(r));
      // Each accepted format leaves disc status 3. Write-once media refuse with cannot-format, and
      // an unsupported type on an erasable medium is an invalid field.
      EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 3);  // random-access media report "others"
    } else {
      EXPECT_TRUE(HasSense(r, c.refusal));
    }
  }
  // FORMAT UNIT without a parameter list and BLANK on write-once media.
  EXPECT_TRUE(HasSense(h.In(Cdb({0x04, 0x00}), 0).result, sense::kInvalidFieldInCdb));
  h.Insert(TMediaKind::kCdR);
  EXPECT_TRUE(HasSense(Blank(h, 0), sense::kIncompatibleFormatWrite));
}

TEST(OverwritableMedia, BdReNeedsFormattingBeforeUse) {
  TDriveHarness h;
  h.Insert(TMediaKind::kBdRe);
  EXPECT_TRUE(HasSense(h.Write(0, 32), sense::kMediumNotFormatted));
  // Before formatting, BD-RE refuses both writes and reads.
  EXPECT_TRUE(HasSense(h.Read(0, 1).result, sense::kMediumNotFormatted));
  TReplyData caps = h.In(Cdb({0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), 256);
  // The descriptor type is 1 (unformatted) and the capacity is kBdReDefaultFormatted. The first
  // formattable descriptor, at 12, carries type 00h in the upper six bits of its byte 4.
  EXPECT_EQ(caps.U8(8) & 0x03, 1);  // unformatted
  EXPECT_EQ(caps.U32(4), static_cast<uint32_t>(kBdReDefaultFormatted));
  EXPECT_EQ(caps.U8(12 + 4) >> 2, 0x00);
  ASSERT_TRUE(IsGood(Format(h, 0, 0x00)));
  // 32 blocks from 5000 cover 5000–5031, so the read checks the last one. The block count of 0 in
  // the format gives a last LBA of kBdReDefaultFormatted − 1.
  ASSERT_TRUE(IsGood(h.Write(5000, 32, 0x77)));
  EXPECT_EQ(h.Read(5031, 1).data[0], 0x77);
  EXPECT_EQ(h.In(Cdb({0x25}), 8).U32(0), static_cast<uint32_t>(kBdReDefaultFormatted - 1));
}

TEST(OverwritableMedia, ImmediateOperationsReportProgressUntilDone) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdRw);
  ASSERT_TRUE(IsGood(h.In(Cdb({0xA1, 0x10}), 0).result));  // full blank, IMMED
  std::vector<int> fractions;
  // REQUEST SENSE is polled up to 10 times and the loop stops at no sense. Each reply before that
  // must have key not ready, ASC/ASCQ 04h/07h, the SKSV bit (byte 15, 80h) set and a fraction at
  // bytes 16–17. Exactly 4 such replies are expected, in non-decreasing order.
  for (int i = 0; i < 10; ++i) {
    TReplyData s = h.In(Cdb({0x03, 0, 0, 0, 18}), 18);
    if (s.U8(2) == kKeyNoSense) break;
    EXPECT_EQ(s.U8(2), kKeyNotReady);
    EXPECT_EQ(s.U8(12), 0x04);
    EXPECT_EQ(s.U8(13), 0x07);
    EXPECT_EQ(s.U8(15), 0x80);
    fractions.push_back(s.U16(16));
  }
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
  // FORMAT UNIT with IMMED: TEST UNIT READY sees FORMAT IN PROGRESS.
  h.Insert(TMediaKind::kDvdPlusRw);
  std::vector<uint8_t> list(12, 0);
  // Byte 1 = 02h sets IMMED in the format list header, and type 26h is placed in byte 8.
  list[1] = 0x02;
  Put16(list.data() + 2, 8);
  list[8] = 0x26 << 2;
  ASSERT_TRUE(IsGood(h.Out(Cdb({0x04, 0x11}), list)));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kFormatInProgress));
  // Closing with IMMED: a long write in progress.
  h.Insert(TMediaKind::kDvdPlusR);
  ASSERT_TRUE(IsGood(h.Write(0, 16)));
  // CLOSE TRACK/SESSION with IMMED (byte 1 bit 0) and close function 2. Two TEST UNIT READY
  // replies report a long write and the third is good.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x5B, 0x01, 0x02}), 0).result));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kLongWriteInProgress));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kLongWriteInProgress));
  EXPECT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
}

TEST(OverwritableMedia, CdRwBlankingReturnsToBlank) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdRw);
  ASSERT_TRUE(IsGood(h.SetWriteType(1)));
  ASSERT_TRUE(IsGood(h.Write(0, 300, 0x66)));
  // Closing the session leaves disc status 1. A minimal blank returns it to blank with NWA 0, and
  // a new write reads back.
  ASSERT_TRUE(IsGood(h.CloseFunction(2)));
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 1);
  ASSERT_TRUE(IsGood(Blank(h, 1)));
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);
  EXPECT_EQ(h.Nwa(), 0u);
  ASSERT_TRUE(IsGood(h.Write(0, 1, 0x67)));
  EXPECT_EQ(h.Read(0, 1).data[5], 0x67);
}

}  // namespace
}  // namespace qmk::vrecorder::test
