// Drives that misbehave while a data burn runs on the virtual recorder: a busy
// or not-ready storm, an interrupt in the middle of it, a second job on the
// same drive. Every case must end in bounded time with a text that says why.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "burn_fixture.h"

namespace {

namespace fs = std::filesystem;

using DriveFaults = qmk::test::BurnTest;

TEST_F(DriveFaults, BusyDriveFailsInBoundedTimeAndSaysSo) {
  setenv("QMK_DRIVE_DEADLINE_MS", "1500", 1);
  Insert("dvd+r");
  MakeTree("b", 1);
  // Busy from the start: the disc check says the drive is busy, not that a disc is missing.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--busy", "1000000"}).status, 0);
  auto r = Cli({"burn", Src("b")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stays busy"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Please insert"), std::string::npos) << r.err;

  // Busy once the write runs: the job fails with the same words.
  ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
  SlowTree();
  pid_t pid = Start({"burn", "--speed", "1", Src("slow")});
  WaitUntilWriting();
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--busy", "1000000"}).status, 0);
  EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(60)), 1);
  const std::string out = qmk::test::ReadFile(lastOutput_);
  EXPECT_NE(out.find("stays busy"), std::string::npos) << out;
  EXPECT_EQ(out.find("Hardware Error"), std::string::npos) << out;
  unsetenv("QMK_DRIVE_DEADLINE_MS");
}

TEST_F(DriveFaults, InterruptEndsAStormWithinSeconds) {
  for (const char* storm : {"--busy", "--not-ready"}) {
    SCOPED_TRACE(storm);
    Insert("dvd+r");
    SlowTree();
    pid_t pid = Start({"burn", "--speed", "1", Src("slow")});
    WaitUntilWriting();
    // The default deadlines are minutes long: only the interrupt can end this soon.
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", storm, "1000000"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(20)), 1) << qmk::test::ReadFile(lastOutput_);
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
  }
}

TEST_F(DriveFaults, SecondJobOnTheSameDriveIsRefusedAtTheStart) {
  Insert("dvd+r");
  SlowTree();
  MakeTree("two", 2);
  pid_t pid = Start({"burn", "--speed", "1", Src("slow")});
  WaitUntilWriting();
  for (std::vector<std::string> job : {std::vector<std::string>{"burn", Src("two")}, {"erase"}}) {
    auto second = Cli(job);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("drive in use"), std::string::npos) << second.err;
    EXPECT_EQ(second.out.find("Starting data burn"), std::string::npos) << second.out;
  }
  kill(pid, SIGINT);
  EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(60)), 1);
  // Once the first job ended the drive is free again.
  Insert("dvd+r");
  EXPECT_EQ(Cli({"burn", Src("two")}).status, 0);
}

}  // namespace
