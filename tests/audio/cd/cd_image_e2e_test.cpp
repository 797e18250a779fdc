// Audio CDs read into BIN/CUE images: the raw sectors, the tracks and
// pauses the Q sub-channel shows, and the CD-Text of the lead-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/cd/cue_file.h"
#include "audio_disc_fixture.h"
#include "vrecorder/virtual_drive.h"

namespace qmk::audio {
namespace {

class CdImage : public test::TAudioDiscFixture {
 protected:
  // An audio CD of three tones with two-second pauses, album texts, and
  // titles, performers and ISRCs from the files' tags.
  void BurnThreeTracks() {
    Insert(vrecorder::TMediaKind::kCdR);
    SetConfig("1.28", "Kl\xC3\xA4nge");
    SetConfig("1.31", "Die Kapelle");
    SetConfig("1.32", "4006381333931");
    Tone("one.flac", 3.2, 440, "flac", {"title=Eins", "artist=Anna", "ISRC=USRC17607839"});
    Tone("two.flac", 2.5, 660, "flac", {"title=Zwei \"B\"", "composer=Hiro"});
    Tone("three.wav", 4, 330);
    ASSERT_EQ(0, Cli({"audio", "--pause", "2000", File("one.flac"), File("two.flac"), File("three.wav")}))
        << Err() << Out();
  }
};

TEST_F(CdImage, AudioCdReadsIntoBinCueWithPausesAndCdText) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  BurnThreeTracks();
  ASSERT_EQ(0, Cli({"read-image", "-o", File("disc.cue")})) << Err() << Out();
  Export("export");

  TCueSheet sheet;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(Slurp(File("disc.cue")), sheet, error)) << error << "\n" << Slurp(File("disc.cue"));
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, "disc.bin");
  EXPECT_EQ(sheet.files[0].type, TCueFileType::kBinary);
  EXPECT_EQ(sheet.catalog, "4006381333931");
  EXPECT_EQ(sheet.title, "Kl\xC3\xA4nge");
  EXPECT_EQ(sheet.performer, "Die Kapelle");
  ASSERT_EQ(sheet.tracks.size(), 3u);
  EXPECT_EQ(sheet.tracks[0].title, "Eins");
  EXPECT_EQ(sheet.tracks[0].performer, "Anna");
  EXPECT_EQ(sheet.tracks[0].isrc, "USRC17607839");
  EXPECT_EQ(sheet.tracks[1].title, "Zwei 'B'");
  EXPECT_EQ(sheet.tracks[1].songwriter, "Hiro");
  EXPECT_EQ(sheet.tracks[2].title, "three");

  const std::string bin = Slurp(File("disc.bin"));
  ASSERT_EQ(bin.size() % 2352, 0u);
  const int64_t sectors = static_cast<int64_t>(bin.size() / 2352);
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const TCueTrack& t = sheet.tracks[i];
    EXPECT_EQ(t.mode, TCueTrackMode::kAudio);
    ASSERT_NE(t.Index(1), nullptr);
    // The two-second pause is the track's index 0 (track 1's comes after
    // the two seconds before LBA 0 every disc has).
    ASSERT_NE(t.Index(0), nullptr);
    EXPECT_EQ(t.Index(1)->frame - t.Index(0)->frame, 150);
    if (i == 0) EXPECT_EQ(t.Index(0)->frame, 0);
    // Index 1 up to the next track's pause holds what export-audio gives
    // for the track, sample for sample.
    const int64_t from = t.Index(1)->frame;
    const int64_t to = i + 1 < sheet.tracks.size() ? sheet.tracks[i + 1].Index(0)->frame : sectors;
    char name[32];
    std::snprintf(name, sizeof name, "export/track%02zu.wav", i + 1);
    const std::string wav = Slurp(File(name));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_TRUE(wav.substr(44) == bin.substr(static_cast<size_t>(from) * 2352, static_cast<size_t>(to - from) * 2352));
  }

  // An audio CD makes no ISO image.
  EXPECT_EQ(1, Cli({"read-image", "-o", File("disc.iso")}));
  EXPECT_NE(Err().find("CUE"), std::string::npos) << Err();
}

TEST_F(CdImage, UnreadableSectorFailsTheImageAndLeavesNoFiles) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  BurnThreeTracks();
  vrecorder::TFaults faults;
  faults.readErrorLba = 200;
  ArmFaults(faults);
  EXPECT_EQ(1, Cli({"read-image", "-o", File("disc.cue")}));
  EXPECT_NE(Err().find("LBA 200"), std::string::npos) << Err();
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("disc.", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace qmk::audio
