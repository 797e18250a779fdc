// Data discs burned on the virtual recorder through quillmark-cli, read back
// from the exported disc by an independent ISO reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "../interop/process_util.h"
#include "../test_files.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TRunResult;
using qmk::test::TTempDir;

namespace {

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

  // Starts burning the "slow" tree in a child process whose output goes
  // nowhere; the caller interrupts or kills it.
  pid_t StartSlowBurn() {
    std::vector<std::string> argv = {qmk::test::ToolPath("quillmark-cli"),
                                     "--quiet",
                                     "--external-first",
                                     "--aspi",
                                     qmk::test::ToolPath("libquillmark-vrecorder.so"),
                                     "burn",
                                     "--speed",
                                     "1",
                                     Src("slow")};
    pid_t pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  TTempDir tmp_;
  int reads_ = 0;
};

TEST_F(BurnTest, FirstSessionOnEveryMediumVerifiesAndReadsBack) {
  const char* media[] = {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw", "dvd+r-dl", "dvd-ram", "bd-r", "bd-re"};
  TFiles tree = MakeTree("data", 1);
  for (const char* m : media) {
    SCOPED_TRACE(m);
    Insert(m);
    auto r = Cli({"burn", "--verify", Src("data")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Data verification completed successfully (files = 4 - folders = 3)"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadDisc(0), tree);
  }
}

TEST_F(BurnTest, ThreeSessionsEachImportingThePreviousOne) {
  for (const char* m : {"cd-r", "dvd+r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    TFiles all;
    for (int session = 1; session <= 3; ++session) {
      std::string name = "s" + std::to_string(session);
      TFiles tree = MakeTree(name, static_cast<uint32_t>(session));
      all.insert(tree.begin(), tree.end());
      std::vector<std::string> args = {"burn", "--verify"};
      if (session > 1) args.insert(args.end(), {"--import-session", "0"});
      args.push_back(Src(name));
      auto r = Cli(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_EQ(ReadDisc(), all);
    auto status = Vdrive({"status", "--drive", "0"});
    EXPECT_NE(status.out.find("sessions: 3"), std::string::npos) << status.out;
  }
}

TEST_F(BurnTest, DvdPlusRwGrownInPlaceReadsFromLbaZero) {
  Insert("dvd+rw");
  TFiles all;
  for (int session = 1; session <= 2; ++session) {
    std::string name = "g" + std::to_string(session);
    TFiles tree = MakeTree(name, static_cast<uint32_t>(session + 10));
    all.insert(tree.begin(), tree.end());
    std::vector<std::string> args = {"burn"};
    if (session > 1) args.insert(args.end(), {"--import-session", "0"});
    args.push_back(Src(name));
    auto r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  EXPECT_EQ(ReadDisc(0), all);
}

TEST_F(BurnTest, FinalizedDiscTakesNoMoreSessionsAndOverburnIsRefused) {
  MakeTree("one", 3);
  for (const char* m : {"dvd+r", "cd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    ASSERT_EQ(Cli({"burn", "--finalize", Src("one")}).status, 0);
    auto status = Vdrive({"status", "--drive", "0"});
    EXPECT_NE(status.out.find("state: complete"), std::string::npos) << status.out;
    auto again = Cli({"burn", Src("one")});
    EXPECT_EQ(again.status, 1) << again.out;
  }

  Insert("cd-r", "400");
  qmk::test::WriteFile(tmp_ / "src/big/big.bin", qmk::test::MakeBytes(2 << 20, 9));
  auto full = Cli({"burn", Src("big")});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find("There is not enough space to burn this compilation onto this medium"), std::string::npos);
  EXPECT_NE(full.err.find("There is not enough space"), std::string::npos);
}

TEST_F(BurnTest, BlankDvdRwIsFormattedForTheRoomTheImageNeeds) {
  struct statvfs vfs {};
  statvfs(tmp_.Path().c_str(), &vfs);
  const bool roomForBig = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize > (5ull << 30);
  for (const uint64_t size : {20ull << 20, 1ull << 30}) {
    SCOPED_TRACE(size);
    if (size > (20ull << 20) && !roomForBig) continue;
    Insert("dvd-rw");
    const std::string name = "rw" + std::to_string(size);
    const std::string file = tmp_ / ("src/" + name + "/data.bin");
    qmk::test::WriteFile(file, qmk::test::MakeBytes(1 << 20, 3));
    fs::resize_file(file, size);  // the rest reads as zeros
    auto r = Cli({"burn", "--verify", Src(name)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Data verification completed successfully"), std::string::npos) << r.out;
    fs::remove(file);
  }
}

TEST_F(BurnTest, AFailedWriteNeverFinalizesTheDisc) {
  MakeTree("w", 7);
  for (const char* m : {"dvd+r", "cd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", "170"}).status, 0);
    auto r = Cli({"burn", "--finalize", Src("w")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    auto status = Vdrive({"status", "--drive", "0"});
    EXPECT_EQ(status.out.find("state: complete"), std::string::npos) << status.out;
  }
}

TEST_F(BurnTest, EraseEveryRewritableMediumQuickAndFull) {
  MakeTree("e", 4);
  for (const char* m : {"cd-rw", "dvd-rw", "dvd+rw", "dvd-ram", "bd-re"}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::string(m) + (full ? " full" : " quick"));
      Insert(m);
      ASSERT_EQ(Cli({"burn", Src("e")}).status, 0);
      std::vector<std::string> args = {"erase"};
      if (full) args.push_back("--full");
      auto r = Cli(args);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Erase process done"), std::string::npos);
      // The disc takes a new first session afterwards.
      auto again = Cli({"burn", "--verify", Src("e")});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
    }
  }
  Insert("cd-r");
  auto r = Cli({"erase"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Disc is not erasable"), std::string::npos);
}

TEST_F(BurnTest, ImportingASessionTheDiscDoesNotHaveFailsAndWritesNothing) {
  Insert("dvd+r");
  TFiles first = MakeTree("one", 1);
  ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
  MakeTree("two", 2);
  auto r = Cli({"burn", "--import-session", "3", Src("two")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Session 3 does not exist: the disc has 1 session(s)"),
            std::string::npos)
      << r.out << r.err;
  auto status = Vdrive({"status", "--drive", "0"});
  EXPECT_NE(status.out.find("sessions: 1"), std::string::npos) << status.out;
  EXPECT_EQ(ReadDisc(), first);
}

TEST_F(BurnTest, WriteErrorFailsTheBurnAndStillClosesAndUnlocks) {
  Insert("dvd+r");
  MakeTree("w", 5);
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", "170"}).status, 0);
  auto r = Cli({"burn", Src("w")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Burn data process done with error"), std::string::npos) << r.out;
  EXPECT_FALSE(r.err.empty());
  auto status = Vdrive({"status", "--drive", "0"});
  EXPECT_EQ(status.out.find("locked: yes"), std::string::npos) << status.out;
}

TEST_F(BurnTest, BusyAndNotReadyStormsAreRetried) {
  Insert("dvd+rw");
  TFiles tree = MakeTree("b", 6);
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--busy", "12", "--not-ready", "6"}).status, 0);
  auto r = Cli({"burn", "--verify", Src("b")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadDisc(0), tree);
}

TEST_F(BurnTest, UnreadableHeaderSectorsFailTheVerify) {
  MakeTree("h", 8);
  // The primary descriptor, the path tables, a directory: the files' own
  // sectors still read, but a reader finds none of them.
  for (const char* lba : {"16", "19", "23"}) {
    SCOPED_TRACE(lba);
    Insert("dvd+r");
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", lba}).status, 0);
    auto r = Cli({"burn", "--verify", Src("h")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Verify ERROR!!!"), std::string::npos) << r.out;
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
  }
  // A sound disc still verifies, whatever trees its header holds.
  for (const std::vector<std::string> options :
       {std::vector<std::string>{}, {"--udf"}, {"--iso9660-1999"}}) {
    Insert("dvd+r");
    std::vector<std::string> args = {"burn", "--verify"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Src("h"));
    auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

TEST_F(BurnTest, UnreadableSectorFailsTheVerify) {
  Insert("dvd+r");
  MakeTree("v", 7);
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", "160"}).status, 0);
  auto r = Cli({"burn", "--verify", Src("v")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Verify Error Original FILE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Verify ERROR!!! files = 4 - folders = 3"), std::string::npos);
}

TEST_F(BurnTest, ADiscLeftOpenByAKilledBurnIsRefusedBeforeWriting) {
  qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
  fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
  MakeTree("next", 4);
  for (const char* m : {"dvd+r", "cd-r", "dvd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
    const pid_t pid = StartSlowBurn();
    // Killed mid-write: nothing closes the track.
    bool writing = false;
    for (int i = 0; i < 200 && !writing; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string s = Vdrive({"status", "--drive", "0"}).out;
      writing =
          s.find("track 1:") != std::string::npos && s.find("written 0,") == std::string::npos;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << Vdrive({"status", "--drive", "0"}).out;
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
    // The disc's sessions and tracks, as the status lists them.
    auto layout = [&] {
      std::istringstream lines(Vdrive({"status", "--drive", "0"}).out);
      std::string kept;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("track", 0) == 0 || line.rfind("sessions", 0) == 0) kept += line + "\n";
      }
      return kept;
    };
    const std::string before = layout();

    auto r = Cli({"burn", "--verify", Src("next")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("left open by a burn that did not finish"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(layout(), before);
  }
}

TEST_F(BurnTest, InterruptAbortsTheBurn) {
  Insert("dvd+r");
  // Zeros read fast; the slowed drive takes seconds to write them.
  qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
  fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
  const pid_t pid = StartSlowBurn();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  auto s = Vdrive({"status", "--drive", "0"});
  EXPECT_EQ(s.out.find("locked: yes"), std::string::npos) << s.out;
}

TEST_F(BurnTest, IsoImageBurnsAsIs) {
  Insert("bd-r");
  TFiles tree = MakeTree("iso", 9);
  auto built = Cli({"mkiso", "-o", tmp_ / "in.iso", Src("iso")});
  ASSERT_EQ(built.status, 0) << built.err;
  auto r = Cli({"burn-iso", tmp_ / "in.iso"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ISO Image burn done"), std::string::npos) << r.out;
  EXPECT_EQ(ReadDisc(0), tree);
  EXPECT_EQ(Cli({"burn-iso", tmp_ / "missing.iso"}).status, 1);
}

}  // namespace
