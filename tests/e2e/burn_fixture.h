// The fixture of the end-to-end burns: quillmark-cli and quillmark-vdrive on
// a virtual recorder of the test's own, and the disc read back by xorriso.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../test_files.h"
#include "../interop/process_util.h"

namespace qmk::test {

namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::string>;

class BurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QMK_VRECORDER_DIR", (tmp_ / "vrecorder").c_str(), 1);
    setenv("QUILLMARK_HOME", (tmp_ / "home").c_str(), 1);
    setenv("QMK_DRIVE_POLL_MS", "20", 1);
    fs::create_directories(tmp_ / "home");
  }

  TRunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "--external-first", "--aspi",
                               qmk::test::ToolPath("libquillmark-vrecorder.so")});
    return RunProgram(args);
  }
  TRunResult Vdrive(std::vector<std::string> args) {
    args.insert(args.begin(), qmk::test::ToolPath("quillmark-vdrive"));
    return RunProgram(args);
  }
  void Insert(const std::string& media, const std::string& blocks = "") {
    std::vector<std::string> args = {"insert", "--drive", "0", "--media", media};
    if (!blocks.empty()) args.insert(args.end(), {"--blocks", blocks});
    auto r = Vdrive(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Writes a small tree of files under `name` and returns it.
  TFiles MakeTree(const std::string& name, uint32_t seed) {
    TFiles files;
    auto add = [&](const std::string& rel, const std::string& data) {
      qmk::test::WriteFile(tmp_ / ("src/" + name + "/" + rel), data);
      files[name + "/" + rel] = data;
    };
    add("small.txt", "hello from " + name + "\n");
    add("sub/bin/data.bin", qmk::test::MakeBytes(300000 + seed, seed));
    add("sub/empty.dat", "");
    add("Gr\xC3\xBC\xC3\x9F" "e.txt", "umlaut");
    return files;
  }
  std::string Src(const std::string& name) { return tmp_ / ("src/" + name); }

  // Exports the disc and reads the session that starts at `sessionLba`
  // (the last one when negative) with xorriso.
  TFiles ReadDisc(long sessionLba = -1) {
    std::string image = tmp_ / "disc.img";
    auto exported = Vdrive({"export", "--drive", "0", "-o", image});
    EXPECT_EQ(exported.status, 0) << exported.err;
    if (sessionLba < 0) {
      const std::string out = exported.out;
      const std::regex sessionStart("starts at LBA (\\d+)");
      for (std::sregex_iterator it(out.begin(), out.end(), sessionStart), end; it != end; ++it) {
        sessionLba = std::stol((*it)[1]);
      }
    }
    std::string dir = tmp_ / ("read" + std::to_string(reads_++));
    auto r = RunProgram({"xorriso", "-load", "sbsector", std::to_string(sessionLba < 0 ? 0 : sessionLba), "-indev",
                         image, "-osirrox", "on", "-extract", "/", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    TFiles files;
    if (!fs::exists(dir)) return files;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = qmk::test::ReadFile(e.path().string());
    }
    return files;
  }

  TTempDir tmp_;
  int reads_ = 0;
};

}  // namespace qmk::test
