// quillmark-cli drives and disc-info in their own process, on the scripted
// ASPI library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "temp_path.h"

// This is the test's own environment, which is copied into each child's.
extern char** environ;

namespace {

// status stays -1 when the spawn fails or the child does not exit normally.
struct TRun {
  int status = -1;
  std::string out, err;
};

// Reads until end of file or an error, so a descriptor of -1 yields empty text.
std::string Slurp(int fd) {
  std::string text;
  std::array<char, 4096> chunk;
  ssize_t n;
  while ((n = read(fd, chunk.data(), chunk.size())) > 0)
    text.append(chunk.data(), static_cast<size_t>(n));
  return text;
}

// Runs the CLI with the program path as argv[0] and the test's environment plus two variables:
// QMK_FAKE_ASPI_SCRIPT, set to the "cd-r-blank" script or to "none" for no drive, and
// QUILLMARK_HOME, set to the test temp folder. Standard output and error go to truncated temp
// files, which are read back after the child exits.
TRun RunCli(std::vector<std::string> args, bool scripted) {
  const std::string program = std::string(QMK_BINARY_DIR) + "/bin/quillmark-cli";
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("QMK_FAKE_ASPI_SCRIPT=") + (scripted ? "cd-r-blank" : "none"));
  env.push_back("QUILLMARK_HOME=" + ::testing::TempDir());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outPath = qmk::device::testing::TempPath("qmk_cli_out.txt");
  const std::string errPath = qmk::device::testing::TempPath("qmk_cli_err.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  TRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int fd = open(outPath.c_str(), O_RDONLY);
  run.out = Slurp(fd);
  close(fd);
  fd = open(errPath.c_str(), O_RDONLY);
  run.err = Slurp(fd);
  close(fd);
  return run;
}

// Tests skip rather than fail when the binary is not built or not executable.
bool HaveCli() {
  return access((std::string(QMK_BINARY_DIR) + "/bin/quillmark-cli").c_str(), X_OK) == 0;
}

// Each drive gets one tab-separated line: index, letter, name and role. The name lacks the
// trailing space of the engine's device name.
TEST(CliDeviceCommands, DrivesListsTheWriterOfTheLibrary) {
  if (!HaveCli()) GTEST_SKIP() << "quillmark-cli not built";
  const TRun run = RunCli({"--aspi", FAKE_ASPI_PATH, "drives"}, true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\tV\t0:1:0,V: QUILL    VIRTUAL WRITER   1.00\twriter\n");
}

// The lowercase letter v selects drive V. A blank CD-R reports all its space free, nothing used
// and no sessions, and the log file is created.
TEST(CliDeviceCommands, DiscInfoOfABlankCdR) {
  if (!HaveCli()) GTEST_SKIP() << "quillmark-cli not built";
  const std::string log = qmk::device::testing::TempPath("qmk_cli_disc_info.elg");
  const TRun run = RunCli(
      {"--aspi", FAKE_ASPI_PATH, "--external-first", "--drive", "v", "--log", log, "disc-info"},
      true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "medium: CD R\nerasable: no\nfree: 702.83 MByte\nused: 0.00 MByte\ntotal: 702.83 "
            "MByte\nsessions: 0\n");
  EXPECT_EQ(access(log.c_str(), R_OK), 0);
}

// A command log that cannot be written is said before the job, not silently
// dropped; a link is never followed to empty another file.
TEST(CliDeviceCommands, ACommandLogThatCannotBeWrittenFailsTheCommand) {
  if (!HaveCli()) GTEST_SKIP() << "quillmark-cli not built";
  // The target holds known content so that the check after both runs can show it was left as it
  // was.
  const std::string precious = qmk::device::testing::TempPath("qmk_cli_precious.iso");
  const std::string link = qmk::device::testing::TempPath("qmk_cli_link.elg");
  {
    const int fd = open(precious.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, "precious", 8), 8);
    close(fd);
  }
  // A link left by an earlier run is removed so that symlink can succeed.
  unlink(link.c_str());
  ASSERT_EQ(symlink(precious.c_str(), link.c_str()), 0);
  // Each unwritable log makes the command exit 1 with the log path in its error and print nothing
  // on standard output.
  for (const std::string& log : {std::string("/nonexistent-folder/x.elg"), link}) {
    const TRun run =
        RunCli({"--aspi", FAKE_ASPI_PATH, "--external-first", "--log", log, "disc-info"}, true);
    EXPECT_EQ(run.status, 1) << log;
    EXPECT_NE(run.err.find("cannot write the command log " + log), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << log;
  }
  const int fd = open(precious.c_str(), O_RDONLY);
  EXPECT_EQ(Slurp(fd), "precious");
  close(fd);
  unlink(link.c_str());
  unlink(precious.c_str());
}

// With the "none" script both commands exit 1 with No drive found. With a drive present, an
// unknown letter is named in its own error.
TEST(CliDeviceCommands, NoDriveIsAClearFailure) {
  if (!HaveCli()) GTEST_SKIP() << "quillmark-cli not built";
  for (const char* command : {"drives", "disc-info"}) {
    const TRun run = RunCli({"--aspi", FAKE_ASPI_PATH, command}, false);
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("No drive found"), std::string::npos) << run.err;
  }
  const TRun wrongLetter = RunCli({"--aspi", FAKE_ASPI_PATH, "--drive", "Q", "disc-info"}, true);
  EXPECT_EQ(wrongLetter.status, 1);
  EXPECT_NE(wrongLetter.err.find("No drive with the letter Q"), std::string::npos)
      << wrongLetter.err;
}

}  // namespace
