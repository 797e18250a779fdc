/*
 * Checks how a drive's reply is turned into a next step and a message, how TDriveRetry repeats a
 * command until it succeeds, fails, times out or is aborted, and that TDriveClaim lets only one
 * holder claim a drive at a time. Replies are built with TDriveAnswer::From from a status, a host
 * status, a target status, a system error number and 18 sense bytes.
 */
#include "device/drive_answer_policy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "device/drive_claim.h"
#include "quillmark/aspi.h"
#include "temp_path.h"

namespace qmk::device {
namespace {

// Builds fixed-format sense data: 0x70 in byte 0, additional length 10 in byte 7, the key in byte
// 2, and ASC and ASCQ in bytes 12 and 13. It is reported as SS_ERR with CHECK CONDITION.
TDriveAnswer Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
  const uint8_t sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq};
  return TDriveAnswer::From(SS_ERR, 0, STATUS_CHKCOND, 0, sense);
}

TEST(DriveAnswerPolicy, TableOfAnswers) {
  const uint8_t none[18] = {};
  struct Case {
    const char* name;
    TDriveAnswer answer;
    TAnswerAction action;
    const char* textPart;
  } cases[] = {
      {"done", TDriveAnswer::From(SS_COMP, 0, 0, 0, none), TAnswerAction::kGoOn, ""},
      {"recovered", Sense(0x01, 0x17, 0x01), TAnswerAction::kGoOn, ""},
      {"busy", TDriveAnswer::From(SS_ERR, 0, 0x08, 0, none), TAnswerAction::kRetry, "stays busy"},
      {"becoming ready", Sense(0x02, 0x04, 0x01), TAnswerAction::kWaitReady, "NOT READY"},
      {"long write", Sense(0x02, 0x04, 0x08), TAnswerAction::kWaitReady, "LONG WRITE"},
      {"format", Sense(0x02, 0x04, 0x04), TAnswerAction::kWaitReady, "NOT READY"},
      {"no disc", Sense(0x02, 0x3A, 0x00), TAnswerAction::kFail, "No disc"},
      {"reset", Sense(0x06, 0x29, 0x00), TAnswerAction::kRetry, "UNIT ATTENTION"},
      {"medium changed", Sense(0x06, 0x28, 0x00), TAnswerAction::kRetry, "UNIT ATTENTION"},
      {"aborted command", Sense(0x0B, 0x00, 0x00), TAnswerAction::kRetry, "ABORTED COMMAND"},
      {"medium error", Sense(0x03, 0x0C, 0x00), TAnswerAction::kFail, "MEDIUM ERROR"},
      {"hardware", Sense(0x04, 0x44, 0x00), TAnswerAction::kFail, "HARDWARE ERROR"},
      {"address", Sense(0x05, 0x21, 0x02), TAnswerAction::kFail, "INVALID ADDRESS FOR WRITE"},
      {"not writable", Sense(0x05, 0x30, 0x05), TAnswerAction::kFail, "Medium is not writable"},
      {"lba out of range", Sense(0x05, 0x21, 0x00), TAnswerAction::kFail, "ILLEGAL REQUEST"},
      {"write protected", Sense(0x07, 0x27, 0x00), TAnswerAction::kFail, "write protected"},
      // The kernel refused the command: the same command gets the same refusal.
      {"permission", TDriveAnswer::From(SS_ERR, 0, 0, EPERM, none), TAnswerAction::kFail, "Operation not permitted"},
      {"access", TDriveAnswer::From(SS_ERR, 0, 0, EACCES, none), TAnswerAction::kFail, "Permission denied"},
      {"host fault", TDriveAnswer::From(SS_ERR, 0x11, 0, 0, none), TAnswerAction::kFail, "host status 17"},
  };
  // Each case checks both the action and a piece of the message. The host fault case shows 0x11
  // written in decimal as 17.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnswerDecision d = DecideAnswer(c.answer);
    EXPECT_EQ(d.action, c.action);
    EXPECT_NE(d.text.find(c.textPart), std::string::npos) << d.text;
    // No drive failure is ever shown as a bare number.
    EXPECT_EQ(d.text.find("Hardware Error"), std::string::npos);
  }
}

TEST(DriveAnswerPolicy, RetriesEndByDeadlineFailureOrAbort) {
  const uint8_t none[18] = {};
  const TDriveAnswer busy = TDriveAnswer::From(SS_ERR, 0, 0x08, 0, none);
  {
    // With a busy answer the loop calls Again until the deadline passes. The send count must be
    // above zero, so at least one retry happened before the time-out.
    TDriveRetry retry({1, 1, 30, 30}, nullptr);
    int sends = 0;
    while (retry.Again(busy)) ++sends;
    EXPECT_TRUE(retry.TimedOut());
    EXPECT_GT(sends, 0);
    EXPECT_EQ(retry.Text(), kDriveStaysBusyText);
  }
  {
    TDriveRetry retry({1, 1, 60000, 30}, nullptr);
    while (retry.Again(Sense(0x02, 0x04, 0x07))) {
    }
    EXPECT_TRUE(retry.TimedOut());
    EXPECT_NE(retry.Text().find(kDriveNotReadyText), std::string::npos);
  }
  {
    TDriveRetry retry({1, 1, 60000, 60000}, nullptr);
    // A medium error fails on the first call without a time-out, and its message is kept in Text.
    EXPECT_FALSE(retry.Again(Sense(0x03, 0x0C, 0x00)));
    EXPECT_FALSE(retry.TimedOut());
    EXPECT_NE(retry.Text().find("MEDIUM ERROR"), std::string::npos);
  }
  {
    // An abort ends even a long pause at once.
    std::atomic<bool> abort{false};
    // The pauses here last a minute, so the test only finishes promptly if Again watches the abort
    // flag while it waits. The thread raises the flag after 20 ms.
    TDriveRetry retry({60000, 60000, 600000, 600000}, &abort);
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      abort = true;
    });
    EXPECT_FALSE(retry.Again(busy));
    raiser.join();
    EXPECT_TRUE(retry.Aborted());
    EXPECT_EQ(retry.Text(), kAbortedText);
  }
}

TEST(DriveClaim, SecondClaimOnTheSameDriveIsRefusedUntilTheFirstEnds) {
  const std::string base = testing::TempPath("claim");
  // The first field is the claim file path and the second a device node. A claim held on one path
  // makes a second TDriveClaim on the same path fail.
  const TDriveIdentity drive{base + "/drive0.claim", ""};
  TDriveClaim first, second;
  std::string reason;
  ASSERT_TRUE(first.Acquire(drive, &reason)) << reason;
  EXPECT_FALSE(second.Acquire(drive, &reason));
  // rfind with position 0 checks that the reason starts with kDriveInUseText.
  EXPECT_EQ(reason.rfind(kDriveInUseText, 0), 0u) << reason;
  EXPECT_FALSE(second.Held());
  // Another drive is free.
  EXPECT_TRUE(second.Acquire({base + "/drive1.claim", ""}, &reason)) << reason;
  first.Release();
  EXPECT_TRUE(first.Acquire(drive, &reason)) << reason;
  // A node that cannot be opened is refused with its cause.
  TDriveClaim third;
  // The reason carries the system error text for the missing node.
  EXPECT_FALSE(third.Acquire({"", base + "/no-such-node"}, &reason));
  EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
}

}  // namespace
}  // namespace qmk::device
