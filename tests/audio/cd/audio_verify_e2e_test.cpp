// Read-back verification of audio CDs on the virtual recorder: a good disc,
// a drive that reads early or late, damaged and unreadable sectors, and the
// wrong files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "audio_disc_fixture.h"

namespace qmk::audio {
namespace {

class AudioVerify : public test::TAudioDiscFixture {
 protected:
  // Noise has no period, so no offset but the true one lines it up.
  void Noise(const std::string& name, size_t frames, unsigned seed) {
    test::TPcm pcm;
    pcm.samples.resize(frames * 2);
    std::mt19937 random(seed);
    for (auto& s : pcm.samples) s = static_cast<int16_t>(random() % 20000) - 10000;
    test::WritePcmWav(File(name), pcm);
  }
  void Burn() {
    Insert(vrecorder::TMediaKind::kCdR);
    Noise("a.wav", 44100 * 5, 1);      // 375 frames
    Noise("b.wav", 44100 * 4 + 7, 2);  // a partial last frame
    Noise("c.wav", 44100 * 6, 3);
    // Track 1 at LBA 75 (one second of pause), 375 frames; track 2 at
    // 75 + 375 + 75 = 525, 301 frames; track 3 at 525 + 301 + 75 = 901.
    ASSERT_EQ(0, Cli({"audio", "--pause", "1000", "--verify", File("a.wav"), File("b.wav"), File("c.wav")}))
        << Err() << Out();
    EXPECT_NE(Out().find("Drive read offset: 0 samples"), std::string::npos) << Out();
    for (const char* line : {"Track 1 (a.wav): exact", "Track 2 (b.wav): exact", "Track 3 (c.wav): exact",
                             "every track is exact"})
      EXPECT_NE(Out().find(line), std::string::npos) << line << "\n" << Out();
  }
  int VerifyFiles(std::vector<std::string> names) {
    std::vector<std::string> args = {"verify-audio"};
    for (const std::string& n : names) args.push_back(File(n));
    return Cli(args);
  }
};

TEST_F(AudioVerify, GoodDiscAndDrivesThatReadEarlyOrLate) {
  Burn();
  for (const int offset : {667, -1234, 2999, -6}) {
    SCOPED_TRACE(offset);
    if (offset == 667) {
      // The way a user arms it.
      ASSERT_EQ(0, test::RunProgram({Bin("quillmark-vdrive"), "--dir", File("drives"), "fault", "--drive", "0",
                                     "--read-offset", "667"}));
    } else {
      vrecorder::TFaults faults;
      faults.audio.readOffsetSamples = offset;
      ArmFaults(faults);
    }
    ASSERT_EQ(0, VerifyFiles({"a.wav", "b.wav", "c.wav"})) << Err() << Out();
    const std::string shown = (offset > 0 ? "+" : "") + std::to_string(offset);
    EXPECT_NE(Out().find("Drive read offset: " + shown + " samples"), std::string::npos) << Out();
    EXPECT_NE(Out().find("Track 3 (c.wav): exact"), std::string::npos) << Out();
  }
}

TEST_F(AudioVerify, DamagedAndUnreadableSectorsNameTrackAndTime) {
  Burn();
  const struct {
    const char* name;
    vrecorder::TFaults faults;
    const char* expected;
  } cases[] = {
      // Two frames 150 frames (2 seconds) into track 2.
      {"damaged", [] { vrecorder::TFaults f; f.audio.corrupt = {{525 + 150, 2}}; return f; }(),
       "Track 2 (b.wav): differs from 00:02.00 (1176 samples)"},
      // The same with a drive that reads 100 samples late: the damage shows
      // 100 samples further on.
      {"damaged, offset", [] { vrecorder::TFaults f; f.audio.corrupt = {{525 + 150, 1}}; f.audio.readOffsetSamples = 100; return f; }(),
       "Track 2 (b.wav): differs from 00:02.00 (588 samples)"},
      {"unreadable", [] { vrecorder::TFaults f; f.readErrorLba = 901 + 75 * 3 + 10; return f; }(),
       "Track 3 (c.wav): unreadable from 00:03.10"},
  };
  for (const char* bad : {"x", "5:0", "5:", "-200"})
    EXPECT_EQ(2, test::RunProgram({Bin("quillmark-vdrive"), "--dir", File("drives"), "fault", "--drive", "0",
                                   "--corrupt", bad}))
        << bad;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArmFaults(c.faults);
    EXPECT_EQ(1, VerifyFiles({"a.wav", "b.wav", "c.wav"})) << Out();
    EXPECT_NE(Out().find(c.expected), std::string::npos) << Out();
    // The failure names the track: "Track 2 (b.wav): ..." gives "track 2 ...".
    const std::string track = std::string(c.expected).substr(6, 1);
    EXPECT_NE(Err().find("Audio verify failed: track " + track + " "), std::string::npos) << Err();
    EXPECT_NE(Out().find("Track 1 (a.wav): exact"), std::string::npos) << Out();
  }
}

TEST_F(AudioVerify, BurnWithVerifyFailsOnADamagedDisc) {
  Insert(vrecorder::TMediaKind::kCdR);
  Noise("a.wav", 44100 * 5, 4);
  vrecorder::TFaults faults;
  faults.audio.corrupt = {{75, 1}};  // one second into track 1
  ArmFaults(faults);
  EXPECT_EQ(1, Cli({"audio", "--verify", File("a.wav")})) << Out() << Err();
  EXPECT_NE(Out().find("Burn audio process done"), std::string::npos) << Out();
  EXPECT_NE(Out().find("Track 1 (a.wav): differs from 00:01.00 (588 samples)"), std::string::npos) << Out() << Err();
  EXPECT_NE(Err().find("Audio verify failed: track 1"), std::string::npos) << Err();
}

TEST_F(AudioVerify, WrongFilesFail) {
  Burn();
  EXPECT_EQ(1, VerifyFiles({"b.wav", "a.wav", "c.wav"}));
  EXPECT_NE(Out().find("Track 1 (b.wav): differs from 00:00.00"), std::string::npos) << Out();
  EXPECT_EQ(1, VerifyFiles({"a.wav", "b.wav"}));
  EXPECT_NE(Out().find("The disc holds 3 audio tracks, 2 files were given"), std::string::npos) << Out();
  EXPECT_EQ(1, VerifyFiles({"a.wav", "b.wav", "c.wav", "a.wav"}));
  EXPECT_NE(Out().find("Track 4 (a.wav): not on the disc"), std::string::npos) << Out();
  EXPECT_EQ(2, Cli({"verify-audio"}));
}

}  // namespace
}  // namespace qmk::audio
