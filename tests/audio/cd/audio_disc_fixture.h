// A scratch folder with its own program folder and virtual recorder, the
// command-line tool run in it, and audio files made for it: what the tests
// of finished audio CDs (CD-Text, read-back verification) start from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../decode/decode_fixtures.h"
#include "vrecorder/vdrive_control.h"

namespace qmk::audio::test {

class TAudioDiscFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qmk_audiodisc_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "drives");
    ::setenv("QMK_VRECORDER_DIR", (dir_ / "drives").c_str(), 1);
    control_ = std::make_unique<vrecorder::TVdriveControl>((dir_ / "drives").string());
  }
  void TearDown() override {
    ::unsetenv("QMK_VRECORDER_DIR");
    std::filesystem::remove_all(dir_);
  }
  void Insert(vrecorder::TMediaKind kind) {
    std::string error;
    ASSERT_TRUE(control_->Insert(0, kind, 0, &error)) << error;
  }
  void ArmFaults(const vrecorder::TFaults& faults) {
    std::string error;
    ASSERT_TRUE(control_->ArmFaults(0, faults, &error)) << error;
  }
  std::string Bin(const std::string& name) const { return std::string(QMK_BINARY_DIR) + "/bin/" + name; }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // quillmark-cli with this folder's settings and the virtual recorder.
  int Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {Bin("quillmark-cli"), "--home", File("home"), "--aspi",
                                     Bin("libquillmark-vrecorder.so"), "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, File("stdout.txt"), File("stderr.txt"), 240);
  }
  void SetConfig(const std::string& key, const std::string& value) {
    ASSERT_EQ(0, Cli({"config", "set", key, value})) << Err();
  }
  std::string Out() const { return Slurp(File("stdout.txt")); }
  std::string Err() const { return Slurp(File("stderr.txt")); }

  // A stereo tone of `seconds` at `frequency` Hz as `name`: a CD-quality WAV
  // file, or encoded by ffmpeg with `codec` and the tags given as
  // "key=value".
  void Tone(const std::string& name, double seconds, double frequency, const std::string& codec = {},
            const std::vector<std::string>& tags = {}) {
    const TPcm pcm = test::Tone(44100, 2, 16, static_cast<size_t>(seconds * 44100), frequency, 0.5);
    if (codec.empty() && tags.empty()) {
      WritePcmWav(File(name), pcm);
      return;
    }
    WritePcmWav(File(name + ".src.wav"), pcm);
    std::vector<std::string> args;
    if (!codec.empty()) args = {"-c:a", codec};
    for (const std::string& tag : tags) {
      args.push_back("-metadata");
      args.push_back(tag);
    }
    ASSERT_TRUE(EncodeWithFfmpeg(File(name + ".src.wav"), File(name), args)) << name;
    std::filesystem::remove(File(name + ".src.wav"));
  }

  // export-audio of drive 0 into `folder`.
  void Export(const std::string& folder) {
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(control_->ExportAudio(0, File(folder), &written, &error)) << error;
  }

  std::filesystem::path dir_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
};

}  // namespace qmk::audio::test
