// quillmark-cli config, run as a separate process against a scratch home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "test_folder.h"

namespace {

// Status stays -1 when the process could not be started or did not exit normally.
struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The binary path and --home are put in front of the arguments. The child sends stdout into a pipe
// and stderr into a file under home, and exits with 127 if execv fails.
TRun RunCli(const std::string& home, std::vector<std::string> args) {
  args.insert(args.begin(), {std::string(QMK_BINARY_DIR) + "/bin/quillmark-cli", "--home", home});
  int pipeFds[2];
  // If the pipe cannot be made, a default TRun with status -1 is returned.
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  const std::string errPath = home + "/stderr.txt";
  if (pid == 0) {
    // Sending stderr to a file means a second pipe cannot fill up while the parent reads only
    // stdout.
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errFd >= 0) ::dup2(errFd, 2);
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  TRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  qmk::config::ReadWholeFile(errPath, run.err);
  ::unlink(errPath.c_str());
  return run;
}

}  // namespace

TEST(CliConfig, SetGetAndListWorkOnTheProgramsFile) {
  qmk::test::TTempFolder home;
  // The leading '+' is stripped when storing, so get and the file both show 64.
  EXPECT_EQ(RunCli(home.Path(), {"config", "set", "1.5", "+64"}).status, 0);
  EXPECT_EQ(RunCli(home.Path(), {"config", "set", "1.13", "Backup <#yyyy> = x"}).status, 0);
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.5"}).out, "64\n");
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.13"}).out, "Backup <#yyyy> = x\n");

  const TRun list = RunCli(home.Path(), {"config", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("\n1.5=64\n"), std::string::npos);
  EXPECT_NE(list.out.find("\n3.2=1\n"), std::string::npos);     // a default
  EXPECT_NE(list.out.find("\n9.1=-10000\n"), std::string::npos);

  // The file holds exactly the two keys that were set, in the order set.
  qmk::config::TConfigTable table;
  std::string bytes;
  ASSERT_TRUE(qmk::config::ReadWholeFile(home.File(qmk::config::kConfigFileName), bytes));
  ASSERT_TRUE(table.Load(bytes));
  ASSERT_EQ(table.Records().size(), 2u);
  // The first record is the first key set, with its value already normalised.
  EXPECT_EQ(table.Records()[0], (std::pair<std::string, std::string>{"1.5", "64"}));
}

TEST(CliConfig, WrongValuesAndKeysAreRefused) {
  qmk::test::TTempFolder home;
  struct TCase {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 means a bad value, key or command; 1 means get found no such key.
  const TCase cases[] = {
      {{"config", "set", "1.6", "yes"}, 2},
      {{"config", "set", "1.5", "64MB"}, 2},
      {{"config", "set", "42.1", "x"}, 2},
      {{"config", "get", "42.1"}, 1},
      {{"config", "frobnicate"}, 2},
      {{"config"}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCli(home.Path(), c.args).status, c.status) << c.args.back();
  // The refused set left 1.6 at its default of 0.
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.6"}).out, "0\n");
}

TEST(CliConfig, ADamagedFileIsReportedAndItsReadableKeysSurviveTheNextSet) {
  qmk::test::TTempFolder home;
  ASSERT_EQ(RunCli(home.Path(), {"config", "set", "1.5", "64"}).status, 0);
  ASSERT_EQ(RunCli(home.Path(), {"config", "set", "1.14", "42"}).status, 0);
  const std::string path = home.File(qmk::config::kConfigFileName);
  std::string bytes;
  ASSERT_TRUE(qmk::config::ReadWholeFile(path, bytes));
  // Cutting off 5 bytes damages the record for 1.14, while 1.5 can still be read.
  bytes.resize(bytes.size() - 5);  // the last record is cut
  ASSERT_TRUE(qmk::config::WriteFileAtomically(path, bytes));

  const TRun get = RunCli(home.Path(), {"config", "get", "1.5"});
  EXPECT_EQ(get.out, "64\n");
  EXPECT_NE(get.err.find("damaged"), std::string::npos) << get.err;
  const TRun set = RunCli(home.Path(), {"config", "set", "1.13", "x"});
  EXPECT_EQ(set.status, 0);
  // The error output names a file ending in .bad next to the config, and the set still succeeds.
  EXPECT_NE(set.err.find(path + ".bad"), std::string::npos) << set.err;
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.5"}).out, "64\n");
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.13"}).out, "x\n");
}
