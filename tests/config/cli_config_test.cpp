// quillmark-cli config, run as a separate process against a scratch home.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "test_folder.h"

namespace {

struct TRun {
  int status = -1;
  std::string out;
};

TRun RunCli(const std::string& home, std::vector<std::string> args) {
  args.insert(args.begin(), {std::string(QMK_BINARY_DIR) + "/bin/quillmark-cli", "--home", home});
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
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
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(CliConfig, SetGetAndListWorkOnTheProgramsFile) {
  qmk::test::TTempFolder home;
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
  EXPECT_EQ(table.Records()[0], (std::pair<std::string, std::string>{"1.5", "64"}));
}

TEST(CliConfig, WrongValuesAndKeysAreRefused) {
  qmk::test::TTempFolder home;
  struct TCase {
    std::vector<std::string> args;
    int status;
  };
  const TCase cases[] = {
      {{"config", "set", "1.6", "yes"}, 2},
      {{"config", "set", "1.5", "64MB"}, 2},
      {{"config", "set", "42.1", "x"}, 2},
      {{"config", "get", "42.1"}, 1},
      {{"config", "frobnicate"}, 2},
      {{"config"}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCli(home.Path(), c.args).status, c.status) << c.args.back();
  EXPECT_EQ(RunCli(home.Path(), {"config", "get", "1.6"}).out, "0\n");
}
