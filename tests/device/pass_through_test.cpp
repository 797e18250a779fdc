/*
 * Drives TSCSIDevice through TFakeScsiHost to check the pass-through transport: how the scan of
 * drive letters orders and names drives, what it writes to the scan log, and how commands reach
 * SG_IO. Each test fills the fake host's drive map and calls InitializeDevices. It then reads back
 * the CDBs and sg_io_hdr headers the host recorded, along with its open and close counts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "device/scsi_device.h"
#include "fake_scsi_host.h"
#include "temp_path.h"

namespace qmk::device::testing {
namespace {

using engine::TSCSIDevice;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The addressed drives D and F come first in letter order. E and G have no address, so they get
// adapters 4 and 5, counting up from one above the highest real adapter, 3. F's failing INQUIRY
// gives the "(no identification)" name. Each name is the address, the letter, then vendor, product
// and revision padded to 8, 16 and 4 characters.
TEST(PassThroughScan, LettersAddressesAndReserveSlotsInLetterOrder) {
  TFakeScsiHost host;
  host.drives['D'] = TFakeDrive{TScsiAddress{1, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  host.drives['E'] = TFakeDrive{std::nullopt, 0, OpticalInquiry("BETA", "NO ADDRESS", "2.0")};
  host.drives['F'] = TFakeDrive{TScsiAddress{3, 2, 1}, 0, {}};  // INQUIRY fails
  host.drives['G'] = TFakeDrive{std::nullopt, 0, OpticalInquiry("GAMMA", "NO ADDRESS", "3.0")};
  TSCSIDevice device(&host);
  ASSERT_TRUE(device.InitializeDevices(false, nullptr, nullptr));
  EXPECT_TRUE(device.TransportReady());
  EXPECT_TRUE(device.PassThroughMode());
  ASSERT_EQ(device.GetDeviceCount(), 4);
  EXPECT_STREQ(device.GetDeviceName(0), "1:0:0,D: ALPHA    WRITER           1.0  ");
  EXPECT_STREQ(device.GetDeviceName(1), "3:2:1,F: (no identification) ");
  // Unaddressed drives follow, numbered above the highest real adapter.
  EXPECT_STREQ(device.GetDeviceName(2), "4:0:0,E: BETA     NO ADDRESS       2.0  ");
  EXPECT_STREQ(device.GetDeviceName(3), "5:0:0,G: GAMMA    NO ADDRESS       3.0  ");
  EXPECT_EQ(device.GetDriveEntry(2)->letter, 'E');
  EXPECT_EQ(device.GetDriveEntry(3)->adapter, 5);
  // Every open during the scan was closed again.
  EXPECT_EQ(host.opens, host.closes);
  // The scan's INQUIRY goes out with a 64-byte allocation and 12000 s time-out.
  ASSERT_FALSE(host.headers.empty());
  EXPECT_EQ(host.cdbs[0], (std::vector<uint8_t>{0x12, 0, 0, 0, 0x40, 0}));
  // sg_io_hdr counts time in milliseconds, so 12000 s is 12000000.
  EXPECT_EQ(host.headers[0].timeout, 12000000u);
  EXPECT_EQ(host.headers[0].dxfer_len, 64u);
}

TEST(PassThroughScan, NoDriveAndNoLibraryMeansNoTransport) {
  TFakeScsiHost host;
  TSCSIDevice device(&host);
  // With no drives the scan fails, and the later calls shown refuse without sending any CDB.
  EXPECT_FALSE(device.InitializeDevices(false, nullptr, nullptr));
  EXPECT_EQ(device.GetDeviceCount(), 0);
  EXPECT_EQ(device.GetDeviceName(0), nullptr);
  EXPECT_FALSE(device.SelectDevice(0));
  EXPECT_FALSE(device.TestUnitReady());
  EXPECT_TRUE(host.cdbs.empty());
}

TEST(PassThroughScan, ScanLogShowsEveryLetterAndFailedOpens) {
  TFakeScsiHost host;
  // D fails its first open with error 13 and then succeeds, giving one error line before its
  // entry. E fails each attempt and appears only as three error lines, so the scan stops trying
  // that letter after three attempts. Letters the host does not know, C and F to Z, each get a
  // line of their own.
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 1, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  host.drives['E'] = TFakeDrive{TScsiAddress{0, 1, 0}, 5, {}};  // never opens
  const std::string path = TempPath("qmk_pass_through_scan.elg");
  TSCSIDevice device(&host);
  ASSERT_TRUE(device.InitializeDevices(false, nullptr, path.c_str()));
  device.CloseDevice();
  std::string expected = "GetDFGVersion\r\nC: ( 1)\r\n";
  expected += "System Error Code: 13\r\n";
  expected += "D: 5 - ( 0:0:0,D: ALPHA    WRITER           1.0  )\r\n";
  expected += "System Error Code: 13\r\nSystem Error Code: 13\r\nSystem Error Code: 13\r\n";
  for (char letter = 'F'; letter <= 'Z'; ++letter)
    expected += std::string(1, letter) + ": ( 1)\r\n";
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(device.GetDeviceCount(), 1);
}

TEST(PassThroughExecute, CommandsGoThroughSgIoAndKeepTheHandleOpen) {
  TFakeScsiHost host;
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  int failures = 0;
  // Only the opcode 0x00 command fails, with status 2, sense key 2 and ASC 0x3A; every other
  // command succeeds.
  host.responder = [&](const uint8_t* cdb, uint8_t*, uint32_t, uint8_t* sense) -> uint8_t {
    if (cdb[0] != 0x00) return 0;
    ++failures;
    sense[0] = 0x70;
    sense[2] = 0x02;
    sense[7] = 10;
    sense[12] = 0x3A;
    return 2;
  };
  TSCSIDevice device(&host);
  ASSERT_TRUE(device.InitializeDevices(false, nullptr, nullptr));
  ASSERT_TRUE(device.SelectDevice(0));
  EXPECT_STREQ(device.Vendor(), "ALPHA   ");
  const int opensAfterSelect = host.opens;
  EXPECT_FALSE(device.TestUnitReady());
  EXPECT_EQ(failures, 1);
  // LastSenseWord puts ASC in the high byte and ASCQ in the low one, so 3A and 00 give 0x3A00.
  EXPECT_EQ(device.LastSenseWord(), 0x3A00);
  EXPECT_EQ(device.SenseData()[2], 2);
  EXPECT_TRUE(device.LoadMedium(true));
  EXPECT_EQ(host.opens, opensAfterSelect);  // the handle stays open between commands
  // From here on, each command closes the handle when it is done and the next one reopens it,
  // adding one open and one close.
  device.SetCloseAfterCommand(true);
  const int closes = host.closes;
  EXPECT_TRUE(device.LoadMedium(true));
  EXPECT_EQ(host.closes, closes + 1);
  EXPECT_TRUE(device.LoadMedium(true));  // reopened on demand
  EXPECT_EQ(host.opens, opensAfterSelect + 1);
  // A failing ioctl makes the command fail, and its error number is kept as the last system error.
  host.ioctlError = 22;
  EXPECT_FALSE(device.LoadMedium(true));
  EXPECT_EQ(device.LastSystemError(), 22);
}

TEST(PassThroughExecute, DataDirectionsReachTheKernelHeader) {
  TFakeScsiHost host;
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  TSCSIDevice device(&host);
  ASSERT_TRUE(device.InitializeDevices(false, nullptr, nullptr));
  ASSERT_TRUE(device.SelectDevice(0));
  static uint8_t block[4096];
  // The header points at the caller's own buffer and carries the byte count given, 4096 for two
  // sectors here.
  ASSERT_TRUE(device.WriteSectors(100, 2, 4096, block));
  EXPECT_EQ(host.headers.back().dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(host.headers.back().dxfer_len, 4096u);
  EXPECT_EQ(host.headers.back().dxferp, block);
  ASSERT_TRUE(device.ReadSectors(100, 1, block));
  EXPECT_EQ(host.headers.back().dxfer_direction, SG_DXFER_FROM_DEV);
  ASSERT_TRUE(device.TestUnitReady());
  EXPECT_EQ(host.headers.back().dxfer_direction, SG_DXFER_NONE);
  // TestUnitReady moves no data, and the sense buffer allowance it sets is 24 bytes.
  EXPECT_EQ(host.headers.back().mx_sb_len, 24);
}

}  // namespace
}  // namespace qmk::device::testing
