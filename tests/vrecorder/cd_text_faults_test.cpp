// The lead-in of a disc-at-once CD with CD-Text (R-W packs the host sends
// from the ATIP's lead-in start), READ TOC format 5, and the audio read
// faults: a drive's read offset and damaged sectors.
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

std::vector<uint8_t> OneTrackCue(uint8_t leadInForm) {
  // Lead-in, track 1 pregap at -150, index 1 at 0, lead-out at 300 (00:06:00).
  return {0x01, 0x00, 0, leadInForm, 0, 0, 0, 0, 0x01, 0x01, 0, 0x00, 0, 0, 0, 0,
          0x01, 0x01, 1, 0x00,       0, 0, 2, 0, 0x01, 0xAA, 1, 0x01, 0, 0, 6, 0};
}

TCommandResult SendCue(TDriveHarness& h, const std::vector<uint8_t>& cue) {
  auto cdb = Cdb({0x5D});
  Put24(cdb.data() + 6, static_cast<uint32_t>(cue.size()));
  return h.Out(cdb, cue);
}

// Three distinct packs, each as 24 bytes of 6 bits.
std::vector<uint8_t> PackRound(std::vector<std::array<uint8_t, 18>>* packs) {
  std::vector<uint8_t> sub;
  for (uint8_t seq = 0; seq < 3; ++seq) {
    std::array<uint8_t, 18> p{};
    p[0] = 0x80;
    p[2] = seq;
    for (int i = 4; i < 18; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(seq * 31 + i);
    packs->push_back(p);
    for (size_t i = 0; i < 18; i += 3) {
      sub.push_back(static_cast<uint8_t>(p[i] >> 2));
      sub.push_back(static_cast<uint8_t>((p[i] & 3) << 4 | p[i + 1] >> 4));
      sub.push_back(static_cast<uint8_t>((p[i + 1] & 15) << 2 | p[i + 2] >> 6));
      sub.push_back(static_cast<uint8_t>(p[i + 2] & 63));
    }
  }
  return sub;
}

TCommandResult WriteBlocks(TDriveHarness& h, int64_t lba, uint32_t blocks, const std::vector<uint8_t>& data) {
  auto cdb = Cdb({0x2A});
  SetLba(cdb, lba);
  Put16(cdb.data() + 7, blocks);
  return h.Out(cdb, data);
}

std::vector<uint8_t> ReadCd(TDriveHarness& h, int64_t lba, uint32_t blocks) {
  auto cdb = Cdb({0xBE, 0x04});
  SetLba(cdb, lba);
  Put24(cdb.data() + 6, blocks);
  cdb[9] = 0x10;
  TReplyData r = h.In(cdb, blocks * 2352);
  EXPECT_TRUE(IsGood(r.result));
  return r.data;
}

TEST(CdTextLeadIn, PacksSentThroughTheLeadInComeBackWithFormat5) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(2, 0, 0, 0)));
  ASSERT_TRUE(IsGood(SendCue(h, OneTrackCue(0x41))));
  // The program area waits for the lead-in; the lead-in starts where the ATIP says.
  EXPECT_TRUE(HasSense(WriteBlocks(h, -150, 1, std::vector<uint8_t>(2352)), sense::kInvalidAddressForWrite));
  EXPECT_TRUE(HasSense(WriteBlocks(h, -11000, 1, std::vector<uint8_t>(96)), sense::kInvalidAddressForWrite));
  std::vector<std::array<uint8_t, 18>> packs;
  const std::vector<uint8_t> round = PackRound(&packs);  // 72 bytes: blocks hold 4 packs, so rounds run across blocks
  std::vector<uint8_t> stream;
  while (stream.size() < (11634 - 150) * 96) stream.insert(stream.end(), round.begin(), round.end());
  size_t at = 0;
  for (int64_t lba = -11634; lba < -150;) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(300, -150 - lba));
    ASSERT_TRUE(IsGood(WriteBlocks(h, lba, n, std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n * 96))));
    at += n * 96;
    lba += n;
  }
  std::vector<uint8_t> audio(450 * 2352, 0x11);
  ASSERT_TRUE(IsGood(WriteBlocks(h, -150, 450, audio)));

  // Another initiator (another process) sees the packs of the finished disc.
  auto other = h.OtherInitiator();
  TReplyData toc = TDriveHarness::In(*other, Cdb({0x43, 0, 5, 0, 0, 0, 0, 0x10, 0x00}), 4096);
  ASSERT_TRUE(IsGood(toc.result));
  ASSERT_EQ(toc.U16(0), 2u + 3 * 18);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(std::equal(packs[i].begin(), packs[i].end(), toc.data.begin() + 4 + static_cast<long>(i) * 18)) << i;

  // A disc without CD-Text: no lead-in writes, an empty format 5 answer.
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(SendCue(h, OneTrackCue(0x01))));
  EXPECT_TRUE(HasSense(WriteBlocks(h, -11634, 1, std::vector<uint8_t>(96)), sense::kInvalidAddressForWrite));
  ASSERT_TRUE(IsGood(WriteBlocks(h, -150, 450, audio)));
  EXPECT_EQ(h.Toc(5).U16(0), 2u);
}

TEST(CdAudioFaults, ReadOffsetAndDamagedSectors) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(2, 0, 0, 0)));
  ASSERT_TRUE(IsGood(SendCue(h, OneTrackCue(0x01))));
  std::vector<uint8_t> audio(450 * 2352);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 13 / 7);
  ASSERT_TRUE(IsGood(WriteBlocks(h, -150, 450, audio)));
  const auto at = [&](int64_t lba) { return audio.begin() + (lba + 150) * 2352; };

  TFaults faults;
  faults.audio.readOffsetSamples = 30;
  faults.audio.corrupt = {{100, 2}};
  std::string error;
  ASSERT_TRUE(h.Control().ArmFaults(0, faults, &error)) << error;
  // Sector 10 read 30 samples (120 bytes) late; the damaged ones differ in every byte.
  std::vector<uint8_t> late = ReadCd(h, 10, 1);
  EXPECT_TRUE(std::equal(late.begin(), late.end(), at(10) + 120));
  std::vector<uint8_t> damaged = ReadCd(h, 100, 3);
  for (size_t i = 0; i < 2 * 2352; ++i) ASSERT_NE(damaged[i], *(at(100) + 120 + static_cast<long>(i))) << i;
  EXPECT_TRUE(std::equal(damaged.begin() + 2 * 2352, damaged.end(), at(102) + 120));
  // The last sector reads on past the lead-out into silence.
  std::vector<uint8_t> last = ReadCd(h, 299, 1);
  EXPECT_TRUE(std::equal(last.begin(), last.end() - 120, at(299) + 120));
  EXPECT_EQ(std::count(last.end() - 120, last.end(), 0), 120);

  // The faults are kept with the drive's state and shown by status.
  std::string status;
  ASSERT_TRUE(h.Control().StatusText(0, &status, &error)) << error;
  EXPECT_NE(status.find("read-offset 30 corrupt 100:2"), std::string::npos) << status;
  faults.audio.readOffsetSamples = -30;
  ASSERT_TRUE(h.Control().ArmFaults(0, faults, &error)) << error;
  std::vector<uint8_t> early = ReadCd(h, 10, 1);
  EXPECT_TRUE(std::equal(early.begin(), early.end(), at(10) - 120));
}

}  // namespace
}  // namespace qmk::vrecorder::test
