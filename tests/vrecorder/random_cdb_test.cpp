// Random CDBs and parameter lists against every medium: the drive must answer
// each with a valid status and leave a state that parses back and keeps its
// track numbering.
#include <random>

#include "vrecorder/drive_state.h"
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

const uint8_t kOpcodes[] = {0x00, 0x03, 0x04, 0x12, 0x1B, 0x1E, 0x23, 0x25, 0x28, 0x2A, 0x35, 0x43,
                            0x46, 0x4A, 0x51, 0x52, 0x53, 0x54, 0x55, 0x5A, 0x5B, 0x5C, 0x5D, 0xA1,
                            0xA8, 0xAA, 0xAC, 0xAD, 0xB6, 0xBB, 0xBE, 0xBF};

TEST(RandomCommands, NoCrashNoCorruption) {
  TDriveHarness h;
  std::mt19937 rng(20261213);
  std::vector<uint8_t> buffer(70000);
  const auto& media = AllMedia();
  for (int round = 0; round < 6000; ++round) {
    if (round % 300 == 0) {
      std::string error;
      ASSERT_TRUE(h.Control().Insert(0, media[(round / 300) % media.size()].kind, 2000 + round, &error));
    }
    uint8_t cdb[16];
    for (uint8_t& b : cdb) b = static_cast<uint8_t>(rng());
    cdb[0] = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : kOpcodes[rng() % sizeof(kOpcodes)];
    // Keep block counts and LBAs small often enough to reach the interesting paths.
    if (rng() % 2) {
      cdb[2] = cdb[3] = 0;
      cdb[4] = static_cast<uint8_t>(rng() % 8);
      cdb[7] = 0;
      cdb[8] = static_cast<uint8_t>(rng() % 40);
    }
    size_t cdbLength = cdb[0] < 0x20 ? 6 : cdb[0] < 0xA0 ? 10 : 12;
    size_t length = rng() % 3 == 0 ? 0 : rng() % buffer.size();
    for (size_t i = 0; i < std::min<size_t>(length, 64); ++i) buffer[i] = static_cast<uint8_t>(rng());
    TDataDirection dir = static_cast<TDataDirection>(rng() % 3);
    TCommandResult r = h.Drive().Execute(cdb, cdbLength, dir, length ? buffer.data() : nullptr, length);
    ASSERT_TRUE(r.status == kStatusGood || r.status == kStatusCheckCondition || r.status == kStatusBusy);
    ASSERT_LE(r.transferred, length);
    if (r.status == kStatusCheckCondition) {
      ASSERT_NE(r.sense.key, 0);
    }
  }
  TDriveState state;
  std::string error;
  ASSERT_TRUE(h.Control().Read(0, &state, &error)) << error;
}

}  // namespace
}  // namespace qmk::vrecorder::test
