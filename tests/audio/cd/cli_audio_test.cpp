// quillmark-cli audio on the virtual recorder: decoded tracks read back,
// the job's checks, counters and the removal of the WAV files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../decode/decode_fixtures.h"
#include "audio/cd/wav_space.h"
#include "audio/decode/wav_header.h"
#include "vrecorder/vdrive_control.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qmk_cliaudio_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "drives");
    ::setenv("QMK_VRECORDER_DIR", (dir_ / "drives").c_str(), 1);
    control_ = std::make_unique<vrecorder::TVdriveControl>((dir_ / "drives").string());
  }
  void TearDown() override {
    ::unsetenv("QMK_VRECORDER_DIR");
    fs::remove_all(dir_);
  }
  void Insert(vrecorder::TMediaKind kind, int64_t blocks = 0) {
    std::string error;
    ASSERT_TRUE(control_->Insert(0, kind, blocks, &error)) << error;
  }
  std::string Bin(const std::string& name) { return std::string(QMK_BINARY_DIR) + "/bin/" + name; }
  std::string File(const std::string& name) { return (dir_ / name).string(); }

  int Run(std::vector<std::string> args) {
    std::vector<std::string> argv = {Bin("quillmark-cli"),
                                     "--home",
                                     File("home"),
                                     "--aspi",
                                     Bin("libquillmark-vrecorder.so"),
                                     "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, File("stdout.txt"), File("stderr.txt"), 120);
  }
  std::string Out() { return Slurp(File("stdout.txt")); }
  std::string Err() { return Slurp(File("stderr.txt")); }

  // A CD-quality WAV file of noise, optionally followed by a chunk that is
  // not audio; returns its samples as the disc holds them: padded with
  // silence to whole frames and to at least four seconds.
  std::vector<uint8_t> MakeWav(const std::string& name, uint32_t bytes, unsigned seed,
                               const std::string& trailingChunk = {}) {
    std::vector<uint8_t> pcm(bytes);
    std::mt19937 random(seed);
    for (auto& b : pcm) b = static_cast<uint8_t>(random());
    std::ofstream out(File(name), std::ios::binary);
    const TWavHeaderBytes header = BuildCdWavHeader(bytes);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    out << trailingChunk;
    // A partial sample frame at the end is no sound: the file is decoded and
    // the disc holds whole sample frames only.
    pcm.resize(bytes / 4 * 4);
    pcm.resize(std::max<size_t>((bytes + 2351) / 2352, 300) * 2352, 0);
    return pcm;
  }

  std::vector<std::vector<uint8_t>> ExportTracks() {
    std::vector<std::string> written;
    std::string error;
    EXPECT_TRUE(control_->ExportAudio(0, File("export"), &written, &error)) << error;
    std::vector<std::vector<uint8_t>> tracks;
    for (const std::string& path : written) {
      const std::string bytes = Slurp(path);
      tracks.emplace_back(bytes.begin() + std::min<size_t>(kWavHeaderSize, bytes.size()),
                          bytes.end());
    }
    return tracks;
  }

  fs::path dir_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
};

TEST_F(CliAudio, DecodesBurnsDiscAtOnceAndCleansUp) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  Insert(vrecorder::TMediaKind::kCdR);
  const auto first = MakeWav("first.wav", 2352 * 120 + 10, 1);
  // A lossless FLAC file decodes to exactly the samples it was made from.
  const auto second = MakeWav("second-src.wav", 2352 * 80, 2);
  ASSERT_TRUE(
      test::EncodeWithFfmpeg(File("second-src.wav"), File("second.flac"), {"-c:a", "flac"}));
  fs::remove(File("second-src.wav"));
  ASSERT_EQ(0, Run({"audio", "--pause", "1000", File("first.wav"), File("second.flac")})) << Err();
  EXPECT_NE(Out().find("Burn audio process done"), std::string::npos) << Out();
  EXPECT_NE(Out().find("\"second\" converted"), std::string::npos) << Out();
  const auto tracks = ExportTracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_TRUE(tracks[0] == first);
  EXPECT_TRUE(tracks[1] == second);
  // The decoded WAV files are gone, the source WAV file is not.
  EXPECT_TRUE(fs::exists(File("first.wav")));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ / "home" / "wav", ec))
    ADD_FAILURE() << "left behind: " << entry.path();
  ASSERT_EQ(0, RunProgram({Bin("quillmark-cli"), "--home", File("home"), "config", "get", "1.29"},
                          File("stdout.txt"), File("stderr.txt")));
  EXPECT_EQ(Out(), "2\n");
  ASSERT_EQ(0, RunProgram({Bin("quillmark-cli"), "--home", File("home"), "config", "get", "0.6"},
                          File("stdout.txt"), File("stderr.txt")));
  EXPECT_EQ(Out(), "1\n");
}

// The WAV folder may hold the user's own files, and with no WAV folder set
// the job must not work in the current folder: converted tracks get names of
// their own and only they are removed after the burn.
TEST_F(CliAudio, UsersOwnWavFilesAreNeverWrittenOverOrDeleted) {
  const std::string source = File("src/song.wav");
  fs::create_directories(dir_ / "src");
  test::WritePcmWav(source, test::Tone(22050, 1, 16, 22050 * 5, 440, 0.5));  // converted, not used as is
  const std::string mine = "the user's own recording";
  fs::create_directories(dir_ / "userwav");
  { std::ofstream(File("userwav/song.wav"), std::ios::binary) << mine; }
  auto config = [&](const std::string& value) {
    ASSERT_EQ(0, RunProgram({Bin("quillmark-cli"), "--home", File("home"), "config", "set", "1.34", value},
                            File("stdout.txt"), File("stderr.txt")))
        << Err();
  };
  auto onlyMine = [&](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"song.wav"}) << folder;
    EXPECT_EQ(Slurp((folder / "song.wav").string()), mine);
  };

  config(File("userwav"));
  Insert(vrecorder::TMediaKind::kCdRw);
  ASSERT_EQ(0, Run({"audio", source})) << Err() << Out();
  onlyMine(dir_ / "userwav");

  // No WAV folder: a private scratch folder, gone after the job, never the
  // current folder.
  config("");
  fs::create_directories(dir_ / "cwd");
  fs::create_directories(dir_ / "tmp");
  { std::ofstream(File("cwd/song.wav"), std::ios::binary) << mine; }
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "cwd");
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", File("tmp").c_str(), 1);
  Insert(vrecorder::TMediaKind::kCdRw);
  const int status = Run({"audio", source});
  if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1); else ::unsetenv("TMPDIR");
  fs::current_path(previous);
  ASSERT_EQ(0, status) << Err() << Out();
  EXPECT_NE(Out().find("\"song\" converted"), std::string::npos) << Out();
  onlyMine(dir_ / "cwd");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(1u, ExportTracks().size());
}

// Inputs that cannot become tracks (gone, empty, not audio whatever their
// names say) are listed and fail the job: a disc with fewer tracks than asked
// for is not a success. Nothing is written.
TEST_F(CliAudio, UnusableInputsAreListedAndFailTheJob) {
  Insert(vrecorder::TMediaKind::kCdR);
  MakeWav("good.wav", 2352 * 300, 21);
  { std::ofstream(File("empty.wav"), std::ios::binary); }
  { std::ofstream(File("text.wav"), std::ios::binary) << "this is a shopping list, not a song\n"; }
  {
    std::mt19937 random(22);
    std::ofstream noise(File("noise.mp3"), std::ios::binary);
    for (int i = 0; i < 64 * 1024; ++i) noise.put(static_cast<char>(random() & 0x7F));
  }
  const std::vector<std::string> unusable = {File("missing.wav"), File("empty.wav"), File("noise.mp3"),
                                             File("text.wav")};
  std::vector<std::string> args = {"audio", File("good.wav")};
  args.insert(args.end(), unusable.begin(), unusable.end());
  EXPECT_EQ(1, Run(args));
  for (const std::string& path : unusable)
    EXPECT_NE(Out().find("Audio file cannot be used (missing, empty or not audio) : \"" + path + "\""),
              std::string::npos)
        << Out();
  EXPECT_NE(Err().find("of the audio files cannot be used"), std::string::npos) << Err();
  EXPECT_EQ(Out().find("Burn audio process done"), std::string::npos) << Out();
  ASSERT_EQ(0, Run({"disc-info"})) << Err();
  EXPECT_NE(Out().find("sessions: 0"), std::string::npos) << Out();
}

// A CD holds 99 tracks: more is refused with that reason before anything
// is decoded. A disc left with a track by a burn that was cut short is said
// to be not blank. The log names the speed this burn asked for.
TEST_F(CliAudio, TrackLimitDiscNotBlankAndTheSpeedLogged) {
  MakeWav("t.wav", 2352 * 75, 31);
  Insert(vrecorder::TMediaKind::kCdR);
  std::vector<std::string> args = {"audio"};
  for (int i = 0; i < 100; ++i) args.push_back(File("t.wav"));
  EXPECT_EQ(1, Run(args));
  EXPECT_NE(Err().find("An audio CD holds at most 99 tracks, this compilation has 100"), std::string::npos)
      << Err();
  EXPECT_EQ(Out().find("Audio conversion"), std::string::npos) << Out();

  ASSERT_EQ(0, Run({"audio", "--speed", "4", File("t.wav")})) << Err();
  EXPECT_NE(Out().find("Starting audio burn on CD-R at 4 X"), std::string::npos) << Out();

  // A write error half way through the next disc leaves a track on it.
  Insert(vrecorder::TMediaKind::kCdR);
  MakeWav("long.wav", 2352 * 750, 32);
  std::string error;
  vrecorder::TFaults writeError;
  writeError.writeErrorLba = 400;
  ASSERT_TRUE(control_->ArmFaults(0, writeError, &error)) << error;
  EXPECT_EQ(1, Run({"audio", File("long.wav")}));
  ASSERT_TRUE(control_->ClearFaults(0, &error)) << error;
  EXPECT_EQ(1, Run({"audio", File("t.wav")}));
  EXPECT_NE(Err().find("The disc is not blank"), std::string::npos) << Err() << Out();
  EXPECT_EQ(Err().find("SEND CUE SHEET FAILED"), std::string::npos) << Err();
}

TEST_F(CliAudio, TrackAtOnce) {
  Insert(vrecorder::TMediaKind::kCdRw);
  const auto a = MakeWav("a.wav", 2352 * 75, 3);
  const auto b = MakeWav("b.wav", 2352 * 50 + 4, 4);
  // No transport named: the audio side finds the bundled virtual recorder
  // as the data side does.
  ASSERT_EQ(0, RunProgram({Bin("quillmark-cli"), "--home", File("home"), "--quiet", "audio", "--tao", File("a.wav"),
                           File("b.wav")},
                          File("stdout.txt"), File("stderr.txt"), 120))
      << Err();
  const auto tracks = ExportTracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_TRUE(tracks[0] == a);
  EXPECT_TRUE(tracks[1] == b);
}

TEST_F(CliAudio, ShortTracksArePaddedWithSilenceToFourSecondsAndLogged) {
  for (const bool tao : {true, false}) {
    const char* method = tao ? "track at once" : "disc at once";
    Insert(vrecorder::TMediaKind::kCdR);
    const std::string trailer =
        std::string("LIST") + std::string(4, '\x40') + std::string(64, '\xFF');
    const auto a = MakeWav("a.wav", 2352, 8);             // one frame
    const auto b = MakeWav("b.wav", 10, 9, trailer);      // part of a frame, then another chunk
    const auto c = MakeWav("c.wav", 2352 * 300 + 4, 10);  // long enough as it is
    std::vector<std::string> args = {"audio", File("a.wav"), File("b.wav"), File("c.wav")};
    if (tao) args.insert(args.begin() + 1, "--tao");
    ASSERT_EQ(0, Run(args)) << method << Err();
    EXPECT_NE(Out().find("padded with silence: " + File("a.wav")), std::string::npos) << Out();
    EXPECT_NE(Out().find("padded with silence: " + File("b.wav")), std::string::npos) << Out();
    EXPECT_EQ(Out().find("padded with silence: " + File("c.wav")), std::string::npos) << Out();
    const auto tracks = ExportTracks();
    ASSERT_EQ(tracks.size(), 3u) << method;
    EXPECT_EQ(tracks[0].size(), 300u * 2352) << method;
    EXPECT_TRUE(tracks[0] == a) << method;
    EXPECT_TRUE(tracks[1] == b) << method;  // the other chunk is not played
    EXPECT_TRUE(tracks[2] == c) << method;
  }
}

// What a drive says right after a disc change is waited out, not taken as
// "no CD writer".
TEST_F(CliAudio, DriveThatJustGotItsDiscIsWaitedFor) {
  const auto a = MakeWav("a.wav", 2352 * 75, 5);
  const struct {
    const char* name;
    int vrecorder::TFaults::*count;
    int times;
  } cases[] = {
      {"unit attention", &vrecorder::TFaults::unitAttention, 1},
      {"busy", &vrecorder::TFaults::busyCount, 3},
      {"not ready", &vrecorder::TFaults::notReadyCount, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(vrecorder::TMediaKind::kCdR);
    vrecorder::TFaults faults;
    faults.*c.count = c.times;
    std::string error;
    ASSERT_TRUE(control_->ArmFaults(0, faults, &error)) << error;
    EXPECT_EQ(0, Run({"audio", File("a.wav")})) << Err();
    const auto tracks = ExportTracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0] == a);
  }
}

// The tracks of the burned CD, decoded back through the data engine's drive
// layer: READ TOC for the extent, READ CD for the frames.
TEST_F(CliAudio, DecodesTracksOfTheBurnedCdThroughTheDrive) {
  Insert(vrecorder::TMediaKind::kCdR);
  const auto a = MakeWav("a.wav", 2352 * 60 + 6, 6);
  const auto b = MakeWav("b.wav", 2352 * 100 + 2, 7);  // more than one READ CD of 27 frames
  ASSERT_EQ(0, Run({"audio", "--pause", "1000", File("a.wav"), File("b.wav")})) << Err();
  const std::string out = File("decoded");
  ASSERT_EQ(0, Run({"--external-first", "decode", "--out", out, "V:\\Track02.cda",
                    "v:\\Track01.cda"}))
      << Err();
  std::vector<std::string> wavs;
  std::istringstream lines(Out());
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    wavs.push_back(line.substr(tab + 1));
  }
  ASSERT_EQ(wavs.size(), 2u) << Out();
  const std::string second = Slurp(wavs[0]);
  ASSERT_GE(second.size(), kWavHeaderSize);
  EXPECT_TRUE(std::vector<uint8_t>(second.begin() + kWavHeaderSize, second.end()) == b)
      << "track 2 holds " << second.size() - kWavHeaderSize << " bytes, the source " << b.size();
  // Track 1 runs up to track 2's pause: its samples, then one second of silence.
  const std::string first = Slurp(wavs[1]);
  ASSERT_EQ(first.size(), kWavHeaderSize + a.size() + 75 * 2352);
  EXPECT_TRUE(std::vector<uint8_t>(first.begin() + kWavHeaderSize,
                                   first.begin() + kWavHeaderSize + a.size()) == a);
  EXPECT_EQ(first.find_first_not_of('\0', kWavHeaderSize + a.size()), std::string::npos);

  // No third track, no drive Q: nothing decoded, exit 1.
  EXPECT_EQ(1, Run({"--external-first", "decode", "--out", out, "V:\\Track03.cda"}));
  EXPECT_NE(Err().find("no audio track 3"), std::string::npos) << Err();
  EXPECT_FALSE(fs::exists(fs::path(out) / "Track03.wav"));
  EXPECT_EQ(1, Run({"--external-first", "decode", "--out", out, "Q:\\Track01.cda"}));
  // An empty drive is said to be empty, not to lack the track.
  std::string error;
  ASSERT_TRUE(control_->Eject(0, &error)) << error;
  EXPECT_EQ(1, Run({"--external-first", "decode", "--out", out, "V:\\Track01.cda"}));
  EXPECT_NE(Err().find("no disc in the drive"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("no audio track"), std::string::npos) << Err();
}

TEST_F(CliAudio, RefusesWhatCannotBeBurned) {
  MakeWav("a.wav", 2352 * 750, 5);  // ten seconds
  // The drive's default medium is a DVD+R.
  EXPECT_EQ(1, Run({"audio", File("a.wav")}));
  EXPECT_NE(Err().find("Incorrect audio medium (only CD-R, CD-RW)"), std::string::npos) << Err();
  // Twelve seconds of audio on a disc of 500 blocks: refused without --overburn.
  Insert(vrecorder::TMediaKind::kCdR, 500);
  EXPECT_EQ(1, Run({"audio", File("a.wav")}));
  EXPECT_NE(Out().find("There is not enough space to burn this audio files onto this medium"),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find("Free on this medium 0 minutes 6 seconds"), std::string::npos) << Out();
  // A pause whose total exceeds the disc is refused before anything is decoded.
  Insert(vrecorder::TMediaKind::kCdR);
  MakeWav("short.wav", 2352 * 75, 11);
  EXPECT_EQ(1, Run({"audio", "--pause", "100000000", File("short.wav"), File("short.wav")}));
  EXPECT_NE(Out().find("There is not enough space to burn this audio files onto this medium"),
            std::string::npos)
      << Out();
  EXPECT_EQ(Out().find("Audio conversion"), std::string::npos) << Out();
  EXPECT_EQ(2, Run({"audio"}));
  EXPECT_EQ(2, Run({"audio", "--pause", "x", File("a.wav")}));
  EXPECT_EQ(2, Run({"audio", "--pause", "-5", File("a.wav")}));
  EXPECT_EQ(2, Run({"--drive", "VV", "audio", File("a.wav")}));
  EXPECT_EQ(2, Run({"audio", "--bogus", File("a.wav")}));
}

TEST(WavSpace, FallsBackToAnotherFilesystemWithRoom) {
  const fs::path base = fs::temp_directory_path() / ("qmk_wavspace_" + std::to_string(getpid()));
  fs::create_directories(base / "small");
  fs::create_directories(base / "big");
  auto freeBytes = [&](const std::string& p) -> uint64_t {
    return p.find("big") != std::string::npos ? 50000000ull : 1000ull;
  };
  const uint64_t needed = NeededWavBytes(74 * 60);
  EXPECT_EQ(needed, (74ull * 60 + 2) * 176400);
  TWavFolderChoice c =
      ChooseWavFolder((base / "small" / "wav").string(), 1000,
                      {(base / "small").string(), (base / "big").string()}, freeBytes);
  ASSERT_TRUE(c.found);
  EXPECT_TRUE(c.moved);
  EXPECT_EQ(c.folder, (base / "big" / "QuillmarkTempAudio").string() + "/");
  EXPECT_TRUE(fs::is_directory(base / "big" / "QuillmarkTempAudio"));
  c = ChooseWavFolder((base / "big" / "wav").string(), 1000, {}, freeBytes);
  EXPECT_TRUE(c.found);
  EXPECT_FALSE(c.moved);
  // The margin counts: 40000001 + 10000000 bytes do not fit in 50000000.
  c = ChooseWavFolder((base / "small").string(), 40000001, {(base / "big").string()}, freeBytes);
  EXPECT_FALSE(c.found);
  fs::remove_all(base);
}

}  // namespace
}  // namespace qmk::audio
