// The fixture of the end-to-end burns: quillmark-cli and quillmark-vdrive on
// a virtual recorder of the test's own, and the disc read back by xorriso.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../test_files.h"
#include "../interop/process_util.h"

namespace qmk::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using TFiles = std::map<std::string, std::string>;

class BurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qmk::test::UseVirtualRecorderIn(tmp_);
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

  // Starts quillmark-cli in the background with its output in files.
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "--external-first", "--aspi",
                               qmk::test::ToolPath("libquillmark-vrecorder.so")});
    const std::string out = tmp_ / ("bg" + std::to_string(started_++) + ".txt");
    lastOutput_ = out;
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // The exit status, or -1 when the process had to be killed after `limit`.
  int WaitAtMost(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  // Waits (bounded) until the background burn has started writing.
  void WaitUntilWriting() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && qmk::test::ReadFile(lastOutput_).find("Starting data burn on DVD") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Starts burning the "slow" tree at 1X in a child process whose output
  // goes nowhere; the caller interrupts or kills it.
  pid_t StartSlowBurn() { return Start({"burn", "--speed", "1", Src("slow")}); }
  void SlowTree() {
    qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
    fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
  }
  TTempDir tmp_;
  int reads_ = 0;
  std::string lastOutput_;
  int started_ = 0;
};

}  // namespace qmk::test
