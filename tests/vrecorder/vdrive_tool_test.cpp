// quillmark-vdrive as a user runs it: exit codes, listings, faults and an
// exported image that ISO readers open.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "vrecorder/drive_store.h"
#include "vrecorder_test_support.h"

// Declared so that posix_spawn can hand the test's own environment to each child, so the tool sees
// the same variables as the test process.
extern char** environ;

namespace qmk::vrecorder::test {
namespace {

// Outcome of one child run. exitCode stays -1 when the spawn fails or the child ends without a
// normal exit, for example when a signal kills it. out and err hold the child's redirected stdout
// and stderr.
struct TRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs program with args after it as argv[0], waits for it to end, then reads back both output
// files. The files sit in scratch and are opened with O_TRUNC at each spawn, so a run never sees
// text from the previous one.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratch) {
  std::vector<char*> argv;
  std::vector<std::string> all = args;
  all.insert(all.begin(), program);
  // The char pointers point into the strings of the local copy all, which must not change until
  // posix_spawn returns. The copy is needed because args is const.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  TRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

// Each test gets a fresh state folder and scratch folder. Tool puts --dir before every argument
// list, so every call works on this test's drives.
class VdriveTool : public ::testing::Test {
 protected:
  TRun Tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", state_.Path()});
    return RunProgram(std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive", args, scratch_.Path());
  }
  TTempFolder state_;
  TTempFolder scratch_;
};

// On an empty state folder the first list already shows drive 0 holding a blank DVD+R.
TEST_F(VdriveTool, ListInsertEjectFaultsAndUsage) {
  TRun r = Tool({"list"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "0 V: DVD+R blank\n");
  EXPECT_EQ(Tool({"insert", "--drive", "2", "--media", "bd-re"}).exitCode, 0);
  EXPECT_EQ(Tool({"list"}).out, "0 V: DVD+R blank\n2 X: BD-RE unformatted\n");
  EXPECT_NE(Tool({"status", "--drive", "2"}).out.find("medium: BD-RE (bd-re)"), std::string::npos);
  EXPECT_EQ(Tool({"eject", "--drive", "2"}).exitCode, 0);
  EXPECT_NE(Tool({"status", "--drive", "2"}).out.find("medium: none"), std::string::npos);

  // status echoes the faults back in the same text they were given in. clear-faults removes the
  // whole faults part, which the find returning npos checks.
  EXPECT_EQ(Tool({"fault", "--drive", "0", "--write-error", "100:3/0C/00", "--busy", "2"}).exitCode, 0);
  EXPECT_NE(Tool({"status"}).out.find("faults: write-error 100:3/0C/00 busy 2"), std::string::npos);
  EXPECT_EQ(Tool({"clear-faults", "--drive", "0"}).exitCode, 0);
  EXPECT_EQ(Tool({"status"}).out.find("faults"), std::string::npos);

  // Bad usage exits with 2, failures with 1.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"frobnicate"},
      {"insert", "--drive", "0", "--media", "floppy"},
      {"insert", "--media", "cd-r"},
      {"insert", "--drive", "9", "--media", "cd-r"},
      {"fault", "--drive", "0"},
      {"fault", "--drive", "0", "--write-error", "12:3/0C"},
      {"fault", "--drive", "0", "--busy", "-1"},
      {"export", "--drive", "0"},
  };
  // The trace shows the subcommand, or an empty string for the call with no arguments.
  for (const auto& args : usage) {
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    EXPECT_EQ(Tool(args).exitCode, 2);
  }
  // The arguments are well formed but drive 5 was never created, so this is a failure (1), not bad
  // usage (2).
  EXPECT_EQ(Tool({"eject", "--drive", "5"}).exitCode, 1);
  TRun blankExport = Tool({"export", "--drive", "0", "-o", scratch_.Path() + "/blank.img"});
  EXPECT_EQ(blankExport.exitCode, 1);
  EXPECT_NE(blankExport.err.find("no recorded data"), std::string::npos);
  EXPECT_EQ(Tool({"export-audio", "--drive", "0", "-o", scratch_.Path() + "/wav"}).exitCode, 1);
}

TEST_F(VdriveTool, HelpPrintsTheUsageWithoutAnError) {
  const TRun r = RunProgram(std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive", {"--help"},
                            scratch_.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("usage: quillmark-vdrive", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// Two inserts are needed so that both state copies exist, as the follow-up comment says. The loop
// below overwrites each copy with a body that fails its checksum.
TEST_F(VdriveTool, ADriveWithBothStateCopiesDamagedIsRecoveredByInsertOrReset) {
  ASSERT_EQ(Tool({"insert", "--drive", "1", "--media", "cd-r"}).exitCode, 0);
  ASSERT_EQ(Tool({"insert", "--drive", "1", "--media", "dvd-r"}).exitCode,
            0);  // both copies written
  TDriveStore store(state_.Path(), 1);
  for (const std::string& path : {store.StatePath(), store.AlternatePath()}) {
    // Checks that the copy exists where TDriveStore expects it before overwriting, so a path
    // mismatch fails the test instead of passing silently.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "seq 9\ngarbage\ncrc 00000000\n";
  }
  EXPECT_EQ(Tool({"status", "--drive", "1"}).exitCode, 1);
  // insert does not refuse the damaged drive. It resets it, reports that on stderr, and still
  // exits 0.
  const TRun inserted = Tool({"insert", "--drive", "1", "--media", "bd-r"});
  EXPECT_EQ(inserted.exitCode, 0) << inserted.err;
  EXPECT_NE(inserted.err.find("drive 1 had a damaged state; it was reset"), std::string::npos)
      << inserted.err;
  EXPECT_NE(Tool({"status", "--drive", "1"}).out.find("medium: BD-R"), std::string::npos);

  // reset brings a damaged drive 0 back to its blank DVD+R.
  TDriveStore first(state_.Path(), 0);
  // list runs first so drive 0 is set up before both of its copies are replaced with garbage.
  ASSERT_EQ(Tool({"list"}).exitCode, 0);
  for (const std::string& path : {first.StatePath(), first.AlternatePath()})
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "garbage";
  EXPECT_EQ(Tool({"list"}).exitCode, 1);
  const TRun reset = Tool({"reset", "--drive", "0"});
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_NE(reset.err.find("drive 0 was reset"), std::string::npos);
  // Drive 1 keeps the BD-R inserted above. Only drive 0 went back to its blank default.
  EXPECT_EQ(Tool({"list"}).out, "0 V: DVD+R blank\n1 W: BD-R blank\n");
}

TEST_F(VdriveTool, ExportedImageIsTheBurnedIso) {
  if (access("/usr/bin/genisoimage", X_OK) != 0 || access("/usr/bin/isoinfo", X_OK) != 0)
    GTEST_SKIP() << "genisoimage/isoinfo not installed";
  std::string tree = scratch_.Path() + "/tree";
  std::filesystem::create_directories(tree);
  {
    std::ofstream f(tree + "/hello.txt");
    // 5000 lines make the file span several 2048-byte blocks, so the burn below needs more than
    // one WRITE.
    for (int i = 0; i < 5000; ++i) f << "line " << i << "\n";
  }
  std::string iso = scratch_.Path() + "/in.iso";
  ASSERT_EQ(RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-o", iso, tree}, scratch_.Path()).exitCode, 0);
  std::string image = Slurp(iso);
  ASSERT_EQ(image.size() % 2048, 0u);

  // Burn it on drive 0's DVD+R through the MMC interface, then close the session.
  TVirtualDrive drive(state_.Path(), 0);
  uint32_t blocks = static_cast<uint32_t>(image.size() / 2048);
  // Writes run in contiguous chunks of up to 32 blocks, each starting at the previous chunk's end,
  // which is the next writable address. For example, 37 blocks are written as 32 at LBA 0, then 5
  // at LBA 32.
  for (uint32_t lba = 0; lba < blocks; lba += 32) {
    uint32_t n = std::min<uint32_t>(32, blocks - lba);
    auto cdb = Cdb({0x2A});
    SetLba(cdb, lba);
    Put16(cdb.data() + 7, n);
    TCommandResult r = drive.Execute(cdb.data(), cdb.size(), TDataDirection::kOut,
                                     reinterpret_cast<uint8_t*>(image.data()) + lba * 2048, n * 2048);
    ASSERT_TRUE(IsGood(r));
  }
  // Close function 2 closes the session, so export sees one complete session starting at LBA 0.
  auto close = Cdb({0x5B, 0, 2});
  ASSERT_TRUE(IsGood(TDriveHarness::In(drive, close, 0).result));

  std::string out = scratch_.Path() + "/out.img";
  TRun r = Tool({"export", "--drive", "0", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "session 1 starts at LBA 0\n");
  // The exported image must match the genisoimage output byte for byte. isoinfo then reads
  // hello.txt back from it as a second check.
  EXPECT_EQ(Slurp(out), image);
  TRun extract = RunProgram("/usr/bin/isoinfo", {"-R", "-i", out, "-x", "/hello.txt"}, scratch_.Path());
  EXPECT_EQ(extract.exitCode, 0);
  EXPECT_EQ(extract.out, Slurp(tree + "/hello.txt"));
}

}  // namespace
}  // namespace qmk::vrecorder::test
