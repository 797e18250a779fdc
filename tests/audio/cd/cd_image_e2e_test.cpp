// Audio CDs read into BIN/CUE images: the raw sectors, the tracks and
// pauses the Q sub-channel shows, and the CD-Text of the lead-in.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/cd/cue_file.h"
#include "audio/cd/track_list.h"
#include "audio_disc_fixture.h"
#include "vrecorder/virtual_drive.h"

namespace qmk::audio {
namespace {

// Tests audio CDs made by the command-line tool, then read back as BIN/CUE, copied, or read with
// faults.
class CdImage : public test::TAudioDiscFixture {
 protected:
  // An audio CD of three tones with two-second pauses, album texts, and
  // titles, performers and ISRCs from the files' tags.
  void BurnThreeTracks() {
    // The configured values come back as the sheet's title, performer and catalog checked later.
    Insert(vrecorder::TMediaKind::kCdR);
    SetConfig("1.28", "Kl\xC3\xA4nge");
    SetConfig("1.31", "Die Kapelle");
    SetConfig("1.32", "4006381333931");
    // Tags become the track's TITLE, PERFORMER and ISRC in the CUE sheet.
    Tone("one.flac", 3.2, 440, "flac", {"title=Eins", "artist=Anna", "ISRC=USRC17607839"});
    // The title's double quotes come back as single quotes.
    Tone("two.flac", 2.5, 660, "flac", {"title=Zwei \"B\"", "composer=Hiro"});
    // An untagged WAV is titled after its file name without the extension.
    Tone("three.wav", 4, 330);
    ASSERT_EQ(0, Cli({"audio", "--pause", "2000", File("one.flac"), File("two.flac"), File("three.wav")}))
        << Err() << Out();
  }
};

TEST_F(CdImage, AudioCdReadsIntoBinCueWithPausesAndCdText) {
  // Tone needs ffmpeg to encode the FLAC files.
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
  // The BIN holds whole 2352-byte sectors only.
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
    // 150 frames is two seconds at 75 frames per second.
    EXPECT_EQ(t.Index(1)->frame - t.Index(0)->frame, 150);
    // The first track's pause begins the BIN at frame 0.
    if (i == 0) EXPECT_EQ(t.Index(0)->frame, 0);
    // Index 1 up to the next track's pause holds what export-audio gives
    // for the track, sample for sample.
    const int64_t from = t.Index(1)->frame;
    // A track runs up to the next track's index 0, or to the end of the BIN for the last track.
    const int64_t to = i + 1 < sheet.tracks.size() ? sheet.tracks[i + 1].Index(0)->frame : sectors;
    char name[32];
    std::snprintf(name, sizeof name, "export/track%02zu.wav", i + 1);
    const std::string wav = Slurp(File(name));
    ASSERT_GT(wav.size(), 44u);
    // The exported WAV's first 44 bytes are skipped, leaving only samples.
    EXPECT_TRUE(wav.substr(44) == bin.substr(static_cast<size_t>(from) * 2352, static_cast<size_t>(to - from) * 2352));
  }

  // An audio CD makes no ISO image.
  EXPECT_EQ(1, Cli({"read-image", "-o", File("disc.iso")}));
  EXPECT_NE(Err().find("CUE"), std::string::npos) << Err();
}

TEST_F(CdImage, AudioCdCopiedDriveToDriveKeepsTracksPausesAndCdText) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  BurnThreeTracks();
  Export("source");
  std::string error;
  // The copy goes onto a blank CD-R in drive 1, which is exported for comparison.
  ASSERT_TRUE(control_->Insert(1, vrecorder::TMediaKind::kCdR, 0, &error)) << error;
  ASSERT_EQ(0, Cli({"copy", "--from", "V", "--to", "W", "--verify"})) << Err() << Out();
  EXPECT_NE(Out().find("equals the source disc"), std::string::npos) << Out();
  std::vector<std::string> written;
  ASSERT_TRUE(control_->ExportAudio(1, File("copy"), &written, &error)) << error;
  // Sheet, CD-Text and every track of the copy must be byte-identical to the source's export.
  EXPECT_EQ(Slurp(File("copy/disc.cue")), Slurp(File("source/disc.cue")));
  EXPECT_EQ(Slurp(File("copy/cdtext.bin")), Slurp(File("source/cdtext.bin")));
  for (const char* track : {"/track01.wav", "/track02.wav", "/track03.wav"})
    EXPECT_TRUE(Slurp(File(std::string("copy") + track)) == Slurp(File(std::string("source") + track))) << track;
}

TEST_F(CdImage, UnreadableSectorFailsTheImageAndLeavesNoFiles) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  BurnThreeTracks();
  vrecorder::TFaults faults;
  // The read fails at LBA 200. The tool must exit with 1, name the LBA, and leave no file starting
  // with "disc." in the folder.
  faults.readErrorLba = 200;
  ArmFaults(faults);
  EXPECT_EQ(1, Cli({"read-image", "-o", File("disc.cue")}));
  EXPECT_NE(Err().find("LBA 200"), std::string::npos) << Err();
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("disc.", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace qmk::audio

namespace qmk::audio {
namespace {

// Burns hand-written CUE sheets and compares the exported tracks' samples with the source WAVs.
class CueBurn : public test::TAudioDiscFixture {
 protected:
  // The samples of a CD-quality WAV file made by Tone.
  std::string Samples(const std::string& wav) {
    uint32_t header = 0;
    uint64_t bytes = 0;
    // MeasureCdWav gives the header length and the sample byte count, which are used to cut the
    // samples out of the file.
    EXPECT_TRUE(MeasureCdWav(File(wav), &header, &bytes)) << wav;
    return Slurp(File(wav)).substr(header, bytes);
  }
  std::string Exported(const std::string& folder, int track) {
    char name[32];
    // For example, track 2 gives "/track02.wav".
    std::snprintf(name, sizeof name, "/track%02d.wav", track);
    return Samples(folder + name);
  }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(File(name), std::ios::binary) << text;
  }
};

TEST_F(CueBurn, HandMadeBinCueWithPausesAndCdTextBurnsSampleForSample) {
  Insert(vrecorder::TMediaKind::kCdR);
  Tone("a.wav", 4.0, 440);
  Tone("b.wav", 5.0, 660);
  Tone("c.wav", 4.0, 330);
  // Track 2's one-second pause (index 0) is silence inside the BIN; track
  // 3's two seconds come from PREGAP.
  const std::string a = Samples("a.wav"), b = Samples("b.wav"), c = Samples("c.wav");
  // At 75 frames per second, a.wav (4 s) is 300 frames, followed by 75 zero frames, b.wav at 375
  // frames, then c.wav. So track 2's INDEX 00 is 00:04:00 (frame 300), its INDEX 01 is 00:05:00
  // (375), and track 3 starts at 00:10:00 (frame 750 = 375 + 375).
  WriteText("hand.bin", a + std::string(75 * 2352, '\0') + b + c);
  WriteText("hand.cue",
            "CATALOG 4006381333931\nTITLE \"Handmade\"\nPERFORMER \"Tones\"\nFILE \"hand.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    TITLE \"First\"\n    ISRC USRC17607839\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    SONGWRITER \"Hiro\"\n    INDEX 00 00:04:00\n"
            "    INDEX 01 00:05:00\n"
            "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    PREGAP 00:02:00\n    INDEX 01 00:10:00\n");
  ASSERT_EQ(0, Cli({"burn-image", File("hand.cue")})) << Err() << Out();
  Export("export");
  EXPECT_TRUE(Exported("export", 1) == a);
  EXPECT_TRUE(Exported("export", 2) == b);
  EXPECT_TRUE(Exported("export", 3) == c);
  const std::string cue = Slurp(File("export/disc.cue"));
  // The exported sheet shows track 2's in-BIN pause as PREGAP 00:01:00 rather than INDEX 00.
  for (const char* part :
       {"CATALOG 4006381333931\n", "PERFORMER \"Tones\"\n", "TITLE \"Handmade\"\n",
        "  TRACK 01 AUDIO\n    TITLE \"First\"\n    ISRC USRC17607839\n    INDEX 01 00:00:00\n",
        "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    SONGWRITER \"Hiro\"\n    PREGAP 00:01:00\n",
        "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    PREGAP 00:02:00\n"})
    EXPECT_NE(cue.find(part), std::string::npos) << part << "\n---\n" << cue;

  // Read back into BIN/CUE and burned again: the same disc.
  ASSERT_EQ(0, Cli({"read-image", "-o", File("copy.cue")})) << Err();
  // A fresh blank CD-R replaces the burned one in drive 0.
  Insert(vrecorder::TMediaKind::kCdR);
  // The BIN names its sheet; a BIN without one is refused.
  ASSERT_EQ(0, Cli({"burn-image", File("copy.bin")})) << Err() << Out();
  Export("again");
  for (int t = 1; t <= 3; ++t) EXPECT_TRUE(Exported("again", t) == Exported("export", t)) << t;
  // The second burn must give the exported sheet text unchanged.
  EXPECT_EQ(Slurp(File("again/disc.cue")), cue);
  // With hand.cue renamed, hand.bin has no sheet beside it, and burning it must fail with exit
  // code 1.
  std::filesystem::rename(File("hand.cue"), File("hand.txt"));
  EXPECT_EQ(1, Cli({"burn-image", File("hand.bin")}));
  EXPECT_NE(Err().find("without its CUE sheet"), std::string::npos) << Err();
}

TEST_F(CueBurn, CueWithFlacFilesBurnsSampleForSampleAndDataTracksAreRefused) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  Insert(vrecorder::TMediaKind::kCdR);
  Tone("r1.wav", 4.0, 440);
  Tone("r2.wav", 4.2, 550);
  Tone("one.flac", 4.0, 440, "flac");
  Tone("two.flac", 4.2, 550, "flac");
  // Each FLAC is its own FILE of type WAVE. Track 2's PREGAP 00:03:00 is 225 frames of generated
  // silence.
  WriteText("flac.cue",
            "PERFORMER \"Flac Band\"\nFILE \"one.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Eins\"\n"
            "    INDEX 01 00:00:00\nFILE \"two.flac\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Zwei\"\n"
            "    PREGAP 00:03:00\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(0, Cli({"burn-image", File("flac.cue")})) << Err() << Out();
  Export("export");
  // The decoded FLAC tracks must equal WAV tones made with the same length and frequency.
  EXPECT_TRUE(Exported("export", 1) == Samples("r1.wav"));
  EXPECT_TRUE(Exported("export", 2) == Samples("r2.wav"));
  const std::string cue = Slurp(File("export/disc.cue"));
  EXPECT_NE(cue.find("PERFORMER \"Flac Band\"\n"), std::string::npos) << cue;
  EXPECT_NE(cue.find("  TRACK 02 AUDIO\n    TITLE \"Zwei\"\n    PREGAP 00:03:00\n"), std::string::npos) << cue;

  Insert(vrecorder::TMediaKind::kCdR);
  WriteText("data.bin", std::string(300 * 2352, '\0'));
  // A MODE1/2352 track makes the sheet refused with exit code 1.
  WriteText("data.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  EXPECT_EQ(1, Cli({"burn-image", File("data.cue")}));
  EXPECT_NE(Err().find("audio tracks only"), std::string::npos) << Err();
  // A sheet naming a file that does not exist fails, and the error names that file.
  WriteText("missing.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  EXPECT_EQ(1, Cli({"burn-image", File("missing.cue")}));
  EXPECT_NE(Err().find("gone.bin"), std::string::npos) << Err();
}

}  // namespace
}  // namespace qmk::audio
