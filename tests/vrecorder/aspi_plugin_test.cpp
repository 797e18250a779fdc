// The virtual recorder reached the way the program reaches an external ASPI
// library: dlopen, the two entry points and request blocks.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "quillmark/aspi.h"
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

class AspiPlugin : public ::testing::Test {
 protected:
  // Points QMK_VRECORDER_DIR at this test's temporary folder before loading the library. RTLD_NOW
  // resolves all symbols at load, and both entry points must be present.
  void SetUp() override {
    ::setenv("QMK_VRECORDER_DIR", folder_.Path().c_str(), 1);
    std::string path = std::string(QMK_BINARY_DIR) + "/bin/libquillmark-vrecorder.so";
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    support_ = reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(handle_, "GetASPI32SupportInfo"));
    send_ = reinterpret_cast<SendASPI32CommandFn>(::dlsym(handle_, "SendASPI32Command"));
    ASSERT_NE(support_, nullptr);
    ASSERT_NE(send_, nullptr);
  }
  // Unloads the library and clears the variable for later tests.
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    ::unsetenv("QMK_VRECORDER_DIR");
  }

  // Sends one SCSI command through SendASPI32Command and returns the filled request. Unused fields
  // are zeroed first; with no buffer or an empty one the pointer is null. The CDB is copied in as
  // given, so it must fit CDBByte. The returned status must equal the status written into the
  // request.
  SRB Exec(int target, const std::vector<uint8_t>& cdb, uint8_t flags, std::vector<uint8_t>* data) {
    SRB srb;
    std::memset(&srb, 0, sizeof(srb));
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = static_cast<uint8_t>(target);
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = data ? static_cast<uint32_t>(data->size()) : 0;
    srb.SRB_BufPointer = data && !data->empty() ? data->data() : nullptr;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    AspiSetEventFd(&srb, -1);
    uint32_t status = send_(&srb);
    EXPECT_EQ(status, srb.SRB_Status);
    return srb;
  }

  TTempFolder folder_;
  void* handle_ = nullptr;
  GetASPI32SupportInfoFn support_ = nullptr;
  SendASPI32CommandFn send_ = nullptr;
};

TEST_F(AspiPlugin, AdapterTargetsAndDriveLetters) {
  EXPECT_EQ(support_(), 0x0101u);  // completed, one host adapter

  // One raw buffer of ASPI_SRB_SIZE serves every request kind. It is zeroed before each request so
  // no field from the last one carries over.
  uint8_t area[ASPI_SRB_SIZE] = {};
  auto* ha = reinterpret_cast<SRB_HAInquiry*>(area);
  ha->SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(send_(area), SS_COMP);
  EXPECT_EQ(ha->HA_Count, 1);
  EXPECT_EQ(ha->HA_Unique[3], 8);  // targets per adapter
  std::memset(area, 0, sizeof(area));
  ha->SRB_Cmd = SC_HA_INQUIRY;
  // Adapter 1 does not exist, since only one adapter was reported.
  ha->SRB_HaId = 1;
  EXPECT_EQ(send_(area), SS_INVALID_HA);

  // Returns the status and the device type for a target.
  auto devType = [&](int target) {
    std::memset(area, 0, sizeof(area));
    auto* g = reinterpret_cast<SRB_GDEVBlock*>(area);
    g->SRB_Cmd = SC_GET_DEV_TYPE;
    g->SRB_Target = static_cast<uint8_t>(target);
    uint32_t status = send_(area);
    return std::make_pair(status, g->SRB_DeviceType);
  };
  EXPECT_EQ(devType(0), std::make_pair(uint32_t{SS_COMP}, uint8_t{5}));  // drive 0 exists by default
  // Target 1 exists only once media has been inserted there through the control.
  EXPECT_EQ(devType(1).first, SS_NO_DEVICE);
  std::string error;
  ASSERT_TRUE(TVdriveControl(folder_.Path()).Insert(1, TMediaKind::kCdRw, 0, &error));
  EXPECT_EQ(devType(1).first, SS_COMP);

  for (int target : {0, 1}) {
    std::memset(area, 0, sizeof(area));
    auto* info = reinterpret_cast<SRB_GetDiskInfo*>(area);
    info->SRB_Cmd = SC_GET_DISK_INFO;
    info->SRB_Target = static_cast<uint8_t>(target);
    EXPECT_EQ(send_(area), SS_COMP);
    // Drive letters count up from V: target 0 gives 'V' - 'A' = 21 and target 1 gives 22.
    EXPECT_EQ(info->SRB_Int13HDriveInfo, 'V' - 'A' + target);
  }
  std::memset(area, 0, sizeof(area));
  // An unknown command byte and a null request both come back as SS_INVALID_CMD.
  area[0] = 0x55;
  EXPECT_EQ(send_(area), SS_INVALID_CMD);
  EXPECT_EQ(send_(nullptr), SS_INVALID_CMD);
}

TEST_F(AspiPlugin, CommandsWriteReadAndReportSense) {
  std::vector<uint8_t> inquiry(36);
  // A 36-byte inquiry on target 0 must complete with good status.
  SRB srb = Exec(0, Cdb({0x12, 0, 0, 0, 36}), SRB_DIR_IN, &inquiry);
  EXPECT_EQ(srb.SRB_Status, SS_COMP);
  EXPECT_EQ(srb.SRB_TargStat, STATUS_GOOD);
  EXPECT_EQ(inquiry[0], 0x05);

  std::vector<uint8_t> data(16 * 2048);
  // Sixteen 2048-byte blocks with the pattern i*13 truncated to a byte, so a shifted or mixed-up
  // read-back shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  auto write = Cdb({0x2A});
  // The block count, 16, goes in at byte 7 of both the write and the read CDB.
  Put16(write.data() + 7, 16);
  EXPECT_EQ(Exec(0, write, SRB_DIR_OUT, &data).SRB_Status, SS_COMP);
  std::vector<uint8_t> back(16 * 2048);
  auto read = Cdb({0x28});
  Put16(read.data() + 7, 16);
  EXPECT_EQ(Exec(0, read, SRB_DIR_IN, &back).SRB_Status, SS_COMP);
  EXPECT_EQ(back, data);

  // Off the next writable address: check condition with its sense in the request.
  srb = Exec(0, write, SRB_DIR_OUT, &data);
  // Block 0 already holds the sixteen blocks written above, so repeating the write there fails.
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_TargStat, STATUS_CHKCOND);
  EXPECT_EQ(srb.SenseArea[0], 0x70);
  EXPECT_EQ(srb.SenseArea[2], 0x05);
  EXPECT_EQ(srb.SenseArea[12], 0x21);
  EXPECT_EQ(srb.SenseArea[13], 0x02);
  // REWIND is not an MMC command.
  srb = Exec(0, Cdb({0x01}), 0, nullptr);
  EXPECT_EQ(srb.SenseArea[12], 0x20);
  // Busy drive: status byte 8.
  TFaults busy;
  // One busy reply is armed, so the next command on drive 0 returns STATUS_BUSY.
  busy.busyCount = 1;
  std::string error;
  ASSERT_TRUE(TVdriveControl(folder_.Path()).ArmFaults(0, busy, &error));
  srb = Exec(0, Cdb({0x00}), 0, nullptr);
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_TargStat, STATUS_BUSY);
  // Requests for absent targets and odd CDB lengths.
  EXPECT_EQ(Exec(6, Cdb({0x00}), 0, nullptr).SRB_Status, SS_NO_DEVICE);
  EXPECT_EQ(Exec(0, Cdb({0x00}, 7), 0, nullptr).SRB_Status, SS_INVALID_CMD);
}

TEST_F(AspiPlugin, ThreadsShareDrivesSafely) {
  std::string error;
  // Drive 1 gets an 8192-block DVD+RW for the overwriting threads.
  ASSERT_TRUE(TVdriveControl(folder_.Path()).Insert(1, TMediaKind::kDvdPlusRw, 8192, &error));
  // Two threads append to drive 0's DVD+R at whatever NWA they find; two more
  // overwrite their own regions of drive 1's DVD+RW.
  std::atomic<int> appended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> data(16 * 2048, static_cast<uint8_t>(t + 1));
        auto write = Cdb({0x2A});
        Put16(write.data() + 7, 16);
        if (t < 2) {
          std::vector<uint8_t> info(48);
          // Reads the next writable address from bytes 12 to 15 of the 48-byte reply and writes
          // there. Another thread may take that address first, so only completed writes are
          // counted.
          Exec(0, Cdb({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48}), SRB_DIR_IN, &info);
          SetLba(write, Get32(info.data() + 12));
          if (Exec(0, write, SRB_DIR_OUT, &data).SRB_Status == SS_COMP) ++appended;
        } else {
          // Threads 2 and 3 write 16-block chunks starting at 0 and at 4096. Forty chunks cover
          // 640 blocks each, so the two regions never overlap and every write must complete.
          SetLba(write, (t - 2) * 4096 + i * 16);
          EXPECT_EQ(Exec(1, write, SRB_DIR_OUT, &data).SRB_Status, SS_COMP);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<uint8_t> info(48);
  Exec(0, Cdb({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48}), SRB_DIR_IN, &info);
  // The final next writable address equals 16 blocks per counted append, so no completed write was
  // lost or overlapped.
  EXPECT_EQ(Get32(info.data() + 12), static_cast<uint32_t>(appended.load() * 16));
  std::vector<uint8_t> back(2048);
  auto read = Cdb({0x28});
  Put16(read.data() + 7, 1);
  // The last chunk thread 3 wrote starts at 4096 + 39*16 = 4720 and holds its fill byte, t+1 = 4.
  SetLba(read, 4096 + 39 * 16);
  EXPECT_EQ(Exec(1, read, SRB_DIR_IN, &back).SRB_Status, SS_COMP);
  EXPECT_EQ(back[0], 4);
}

}  // namespace
}  // namespace qmk::vrecorder::test
