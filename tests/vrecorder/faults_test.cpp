// Injected faults: each kind answers the way a failing real drive does.
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

// Arms faults on drive 0 through the harness's control object. The ASSERT inside this void helper
// returns only from Arm, so a failed arm records the error text but the calling test goes on.
void Arm(TDriveHarness& h, const TFaults& f) {
  std::string error;
  ASSERT_TRUE(h.Control().ArmFaults(0, f, &error)) << error;
}

TEST(Faults, WriteAndReadErrorsAtAChosenBlock) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  TFaults f;
  // Writes go in 16-block chunks from 0. The first covers 0–15 and succeeds. The second covers
  // 16–31, contains block 20, and fails with this sense. Only 16–19 land, which the NWA of 20
  // below confirms.
  f.writeErrorLba = 20;
  f.writeErrorSense = TSense{kKeyMediumError, 0x0C, 0x09};
  Arm(h, f);
  ASSERT_TRUE(IsGood(h.Write(0, 16)));
  EXPECT_TRUE(HasSense(h.Write(16, 16), (TSense{kKeyMediumError, 0x0C, 0x09})));
  // REQUEST SENSE right after the failure reports it.
  TReplyData s = h.In(Cdb({0x03, 0, 0, 0, 18}), 18);
  EXPECT_EQ(s.U8(2), kKeyMediumError);
  EXPECT_EQ(s.U8(13), 0x09);
  EXPECT_EQ(h.Nwa(), 20u);  // the blocks before the bad one made it

  // Assigning a fresh TFaults drops the write fault. A read of 0–4 stays clear of block 5, while a
  // read of 3–6 includes it.
  f = TFaults{};
  f.readErrorLba = 5;
  Arm(h, f);
  EXPECT_TRUE(IsGood(h.Read(0, 5).result));
  EXPECT_TRUE(HasSense(h.Read(3, 4).result, sense::kUnrecoveredReadError));
  std::string error;
  // Once the faults are cleared, the same read of 3–6 succeeds.
  ASSERT_TRUE(h.Control().ClearFaults(0, &error));
  EXPECT_TRUE(IsGood(h.Read(3, 4).result));
}

TEST(Faults, BusyNotReadyAndUnitAttentionCountDown) {
  struct TCase {
    const char* what;
    TFaults faults;
    int count;
    uint8_t status;
    TSense sense;
  };
  // Each case arms one countdown. The loop expects exactly `count` failing TEST UNIT READY replies
  // and then a good one, so a count that is off by one either way fails.
  TFaults busy, notReady, attention;
  busy.busyCount = 2;
  notReady.notReadyCount = 3;
  attention.unitAttention = 1;
  const std::vector<TCase> cases = {
      {"busy", busy, 2, kStatusBusy, sense::kNone},
      {"not ready", notReady, 3, kStatusCheckCondition, sense::kLongWriteInProgress},
      {"unit attention", attention, 1, kStatusCheckCondition, sense::kMediumMayHaveChanged},
  };
  TDriveHarness h;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Arm(h, c.faults);
    // INQUIRY is answered through it all.
    EXPECT_TRUE(IsGood(h.In(Cdb({0x12, 0, 0, 0, 36}), 36).result));
    // INQUIRY ran before this loop and still left `count` failures for it, so INQUIRY does not use
    // up the countdown.
    for (int i = 0; i < c.count; ++i) {
      TCommandResult r = h.In(Cdb({0x00}), 0).result;
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.sense, c.sense);
    }
    EXPECT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
  }
}

TEST(Faults, MediumRemovedMidBurn) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR);
  TFaults f;
  // With removeAfterWrites 2, two writes succeed and the third reports no medium. The drive then
  // acts as if the tray were open until START STOP UNIT with LoEj and Start (03h) loads it. An NWA
  // of 32 shows both earlier 16-block writes were kept.
  f.removeAfterWrites = 2;
  Arm(h, f);
  ASSERT_TRUE(IsGood(h.Write(0, 16)));
  ASSERT_TRUE(IsGood(h.Write(16, 16)));
  EXPECT_TRUE(HasSense(h.Write(32, 16), sense::kMediumNotPresent));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kMediumNotPresentTrayOpen));
  EXPECT_TRUE(HasSense(h.Write(32, 16), sense::kMediumNotPresentTrayOpen));
  // Loaded again, the disc holds what was written before.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1B, 0, 0, 0, 0x03}), 0).result));
  EXPECT_EQ(h.Nwa(), 32u);
}

TEST(Faults, ArmedFromAnotherObjectReachARunningDrive) {
  TDriveHarness h;
  ASSERT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
  // A second control object built on the same folder arms faults that the running harness drive
  // obeys. The fault state is therefore reached through the folder, not through the harness
  // object.
  TVdriveControl other(h.Folder());
  TFaults f;
  f.notReadyCount = 1;
  std::string error;
  ASSERT_TRUE(other.ArmFaults(0, f, &error));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kLongWriteInProgress));
  std::string status;
  ASSERT_TRUE(other.StatusText(0, &status, &error));
  // The single not-ready count was used by the TEST UNIT READY above, so the status text no longer
  // lists it.
  EXPECT_EQ(status.find("not-ready"), std::string::npos);  // used up
}

}  // namespace
}  // namespace qmk::vrecorder::test
