// Audio CDs written disc-at-once: cue sheet, raw 2352-byte writes from LBA
// -150, the resulting TOC, READ CD read-back and WAV export.
#include <fstream>
#include <iterator>

#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

std::vector<uint8_t> Entry(int ctlAdr, int tno, int index, int form, int m, int s, int f) {
  return {static_cast<uint8_t>(ctlAdr), static_cast<uint8_t>(tno), static_cast<uint8_t>(index),
          static_cast<uint8_t>(form), 0, static_cast<uint8_t>(m), static_cast<uint8_t>(s), static_cast<uint8_t>(f)};
}

// Track 1: pregap from -150, audio LBA 0-299; track 2: pregap 300-374,
// audio 375-574; lead-out at 575 (00:09:50).
std::vector<uint8_t> TwoTrackCue(int pregapForm = 0x00) {
  std::vector<std::vector<uint8_t>> entries = {
      Entry(0x01, 0x00, 0, 0x01, 0, 0, 0),         Entry(0x01, 0x01, 0, pregapForm, 0, 0, 0),
      Entry(0x01, 0x01, 1, 0x00, 0, 2, 0),         Entry(0x01, 0x02, 0, 0x00, 0, 6, 0),
      Entry(0x01, 0x02, 1, 0x00, 0, 7, 0),         Entry(0x01, 0xAA, 1, 0x01, 0, 9, 50),
  };
  std::vector<uint8_t> cue;
  for (const auto& e : entries) cue.insert(cue.end(), e.begin(), e.end());
  return cue;
}

TCommandResult SendCue(TDriveHarness& h, const std::vector<uint8_t>& cue) {
  auto cdb = Cdb({0x5D});
  Put24(cdb.data() + 6, static_cast<uint32_t>(cue.size()));
  return h.Out(cdb, cue);
}

uint8_t SectorByte(int64_t lba, size_t i) { return static_cast<uint8_t>((lba + 150) * 7 + i); }

TCommandResult WriteRaw(TDriveHarness& h, int64_t lba, uint32_t blocks) {
  std::vector<uint8_t> data(blocks * 2352);
  for (uint32_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < 2352; ++i) data[b * 2352 + i] = SectorByte(lba + b, i);
  }
  auto cdb = Cdb({0x2A});
  SetLba(cdb, lba);
  Put16(cdb.data() + 7, blocks);
  return h.Out(cdb, data);
}

void PrepareSao(TDriveHarness& h) { ASSERT_TRUE(IsGood(h.SetWriteType(2, 0, 0, 0))); }

TEST(CdAudio, DiscAtOnceFromLbaMinus150ThenTocAndReadCd) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  EXPECT_TRUE(HasSense(SendCue(h, TwoTrackCue()), sense::kCommandSequenceError));  // still TAO
  PrepareSao(h);
  ASSERT_TRUE(IsGood(SendCue(h, TwoTrackCue())));
  EXPECT_TRUE(HasSense(WriteRaw(h, 0, 10), sense::kInvalidAddressForWrite));
  for (int64_t lba = -150; lba < 575; lba += 25) {
    ASSERT_TRUE(IsGood(WriteRaw(h, lba, 25))) << lba;
  }
  ASSERT_TRUE(IsGood(h.In(Cdb({0x35}), 0).result));
  TReplyData di = h.DiscInfo();
  EXPECT_EQ(di.U8(2) & 0x03, 2);  // complete: no multi-session requested
  EXPECT_EQ(di.U8(6), 2);

  TReplyData toc = h.Toc(0);
  ASSERT_TRUE(IsGood(toc.result));
  EXPECT_EQ(toc.U8(3), 2);
  EXPECT_EQ(toc.U8(5), 0x10);  // audio
  EXPECT_EQ(toc.U32(8), 0u);
  EXPECT_EQ(toc.U32(16), 375u);
  EXPECT_EQ(toc.U32(24), 575u);
  TReplyData t2 = h.TrackInfo(1, 2);
  EXPECT_EQ(t2.U32(8), 375u);
  EXPECT_EQ(t2.U32(24), 200u);

  // READ CD of audio sectors returns what was written.
  auto readCd = Cdb({0xBE, 0x04});
  SetLba(readCd, 370);
  Put24(readCd.data() + 6, 10);
  readCd[9] = 0x10;
  TReplyData audio = h.In(readCd, 10 * 2352);
  ASSERT_TRUE(IsGood(audio.result));
  ASSERT_EQ(audio.data.size(), 10u * 2352);
  for (size_t i = 0; i < audio.data.size(); i += 997) EXPECT_EQ(audio.data[i], SectorByte(370 + i / 2352, i % 2352));
  // With the formatted Q sub-channel: 16 bytes after each sector; track 1
  // up to 299, track 2's pregap (index 0) counting down to its index 1 at 375.
  readCd[10] = 0x02;
  TReplyData withQ = h.In(readCd, 10 * (2352 + 16));
  ASSERT_TRUE(IsGood(withQ.result));
  ASSERT_EQ(withQ.data.size(), 10u * (2352 + 16));
  const struct {
    int64_t lba;
    uint8_t track, index, relS, relF, absS, absF;
  } qs[] = {{370, 0x02, 0x00, 0x00, 0x05, 0x06, 0x70}, {374, 0x02, 0x00, 0x00, 0x01, 0x06, 0x74},
            {375, 0x02, 0x01, 0x00, 0x00, 0x07, 0x00}, {379, 0x02, 0x01, 0x00, 0x04, 0x07, 0x04}};
  for (const auto& q : qs) {
    const uint8_t* sub = withQ.data.data() + (q.lba - 370) * (2352 + 16) + 2352;
    EXPECT_EQ(sub[-1], SectorByte(q.lba, 2351)) << q.lba;
    EXPECT_EQ(sub[0], 0x01) << q.lba;  // audio, ADR 1
    EXPECT_EQ(sub[1], q.track) << q.lba;
    EXPECT_EQ(sub[2], q.index) << q.lba;
    EXPECT_EQ(sub[4], q.relS) << q.lba;
    EXPECT_EQ(sub[5], q.relF) << q.lba;
    EXPECT_EQ(sub[8], q.absS) << q.lba;
    EXPECT_EQ(sub[9], q.absF) << q.lba;
  }
  readCd[10] = 0x01;  // raw P-W: not offered
  EXPECT_TRUE(HasSense(h.In(readCd, 10 * (2352 + 96)).result, sense::kInvalidFieldInCdb));
  readCd[10] = 0;
  // Mode 1 expected on an audio track, and READ(10) of audio: illegal mode.
  readCd[1] = 0x08;
  EXPECT_TRUE(HasSense(h.In(readCd, 10 * 2352).result, sense::kIllegalModeForTrack));
  EXPECT_TRUE(HasSense(h.Read(10, 1).result, sense::kIllegalModeForTrack));

  // export-audio: index 1 to the next pregap, and to the lead-out.
  TTempFolder out;
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(h.Control().ExportAudio(0, out.Path(), &files, &error)) << error;
  ASSERT_EQ(files.size(), 2u);
  std::ifstream wav1(files[0], std::ios::binary);
  std::vector<uint8_t> bytes1((std::istreambuf_iterator<char>(wav1)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes1.size(), 44u + 300 * 2352);
  EXPECT_EQ(std::string(bytes1.begin(), bytes1.begin() + 4), "RIFF");
  EXPECT_EQ(bytes1[44], SectorByte(0, 0));
  EXPECT_EQ(bytes1.back(), SectorByte(299, 2351));
  EXPECT_EQ(std::filesystem::file_size(files[1]), 44u + 200 * 2352);
}

TEST(CdAudio, DriveGeneratedPregapAndCueSheetRefusals) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdRw);
  PrepareSao(h);
  // Pregap form 01h: the drive writes the silence, the host starts at LBA 0.
  ASSERT_TRUE(IsGood(SendCue(h, TwoTrackCue(0x01))));
  EXPECT_TRUE(HasSense(WriteRaw(h, -150, 1), sense::kInvalidAddressForWrite));
  EXPECT_TRUE(IsGood(WriteRaw(h, 0, 1)));
  // A second cue sheet while one is running, and CLOSE SESSION mid-way.
  EXPECT_TRUE(HasSense(SendCue(h, TwoTrackCue()), sense::kCommandSequenceError));
  EXPECT_TRUE(HasSense(h.CloseFunction(2), sense::kCommandSequenceError));

  h.Insert(TMediaKind::kCdR);
  PrepareSao(h);
  struct TBad {
    const char* what;
    size_t entry;
    size_t byte;
    uint8_t value;
  };
  const std::vector<TBad> bad = {
      {"track numbers skip", 3, 1, 0x03},
      {"data form unknown", 2, 3, 0x3F},
      {"audio form with data control", 2, 0, 0x41},
      {"frame out of range", 4, 7, 80},
      {"times run backwards", 4, 6, 1},
      {"no lead-out", 5, 1, 0x03},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<uint8_t> cue = TwoTrackCue();
    cue[b.entry * 8 + b.byte] = b.value;
    EXPECT_TRUE(HasSense(SendCue(h, cue), sense::kInvalidFieldInParameterList));
  }
  std::vector<uint8_t> shortCue = TwoTrackCue();
  shortCue.resize(20);
  EXPECT_TRUE(HasSense(SendCue(h, shortCue), sense::kParameterListLengthError));
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);
}

TEST(CdAudio, TrackAtOnceAudioTracksAndReadCdOfData) {
  TDriveHarness h;
  h.Insert(TMediaKind::kCdR);
  // Raw blocks with a data track mode are refused.
  EXPECT_TRUE(HasSense(h.SetWriteType(1, 0, 4), sense::kInvalidFieldInParameterList));
  ASSERT_TRUE(IsGood(h.SetWriteType(1, 0, 0)));
  ASSERT_TRUE(IsGood(WriteRaw(h, 0, 300)));
  ASSERT_TRUE(IsGood(h.CloseTrack(1)));
  EXPECT_EQ(h.Nwa(), 450u);  // audio tracks have no run-out
  ASSERT_TRUE(IsGood(h.SetWriteType(1, 8, 4)));
  ASSERT_TRUE(IsGood(h.Write(450, 300, 0x3C)));
  ASSERT_TRUE(IsGood(h.CloseTrack(2)));
  // READ CD of a data sector: user data only, or the whole raw sector.
  auto readCd = Cdb({0xBE, 0x00});
  SetLba(readCd, 451);
  Put24(readCd.data() + 6, 1);
  readCd[9] = 0x10;
  TReplyData user = h.In(readCd, 2352);
  ASSERT_EQ(user.data.size(), 2048u);
  EXPECT_EQ(user.data[100], 0x3C);
  readCd[9] = 0xF8;
  TReplyData raw = h.In(readCd, 2352);
  ASSERT_EQ(raw.data.size(), 2352u);
  EXPECT_EQ(raw.data[1], 0xFF);  // sync
  EXPECT_EQ(raw.data[15], 0x01); // mode 1
  EXPECT_EQ(raw.data[16], 0x3C);
  EXPECT_EQ(h.Toc(0).U8(5), 0x10);
  EXPECT_EQ(h.Toc(0).U8(13), 0x14);
  readCd[1] = 0x04;  // expecting CD-DA on a data track
  EXPECT_TRUE(HasSense(h.In(readCd, 2352).result, sense::kIllegalModeForTrack));

  // Mode 2 form 1 (XA) data: READ(10) and READ CD type 4 find the user data after the subheader.
  h.Insert(TMediaKind::kCdR);
  ASSERT_TRUE(IsGood(h.SetWriteType(1, 10, 4)));
  ASSERT_TRUE(IsGood(h.Write(0, 300, 0x5E)));
  EXPECT_EQ(h.Read(10, 1).data[7], 0x5E);
  readCd[1] = 0x10;
  SetLba(readCd, 10);
  readCd[9] = 0x10;
  TReplyData xa = h.In(readCd, 2352);
  ASSERT_TRUE(IsGood(xa.result));
  EXPECT_EQ(xa.data.size(), 2048u);
  EXPECT_EQ(xa.data[0], 0x5E);
  readCd[1] = 0x08;
  EXPECT_TRUE(HasSense(h.In(readCd, 2352).result, sense::kIllegalModeForTrack));
  EXPECT_EQ(h.DiscInfo().U8(8), 0x20);  // CD-ROM XA disc type
}

}  // namespace
}  // namespace qmk::vrecorder::test
