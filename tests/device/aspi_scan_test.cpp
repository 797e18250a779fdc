/*
 * Checks the device engine's library transport against a scripted fake ASPI library: the bus scan
 * and the names it builds, failed loading, refusal to send without a transport or a selection,
 * address and option handling, busy and sense bookkeeping, and the command log. Tests script
 * replies with Fail, Reply or FakeAspi_SetReply, and Mark() starts the record that Sent() returns.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "aspi_fixture.h"
#include "device/sense_text.h"
#include "temp_path.h"

namespace qmk::device::testing {
namespace {

using engine::TSCSIDevice;

// Only peripheral type 5 is listed: zeroing byte 0 of an INQUIRY reply makes it type 0, so the
// disk at 0:2:0 is skipped. A name is the address, then the letter ('?' when the letter index is
// -1), then vendor, product and revision padded to 8, 16 and 4 characters with a space after each.
TEST_F(AspiDeviceTest, ScanListsOpticalDevicesWithAddressLetterAndIdentification) {
  auto disk = OpticalInquiry("DISKCO", "HARD DISK", "9");
  disk[0] = 0;  // not optical: skipped
  FakeAspi_AddDevice(0, 2, 0, disk.data(), 36, 2);
  // The 0x01 byte in this vendor does not appear in the name checked below.
  auto second = OpticalInquiry("OTHER\x01", "READER", "2.1");
  FakeAspi_AddDevice(0, 3, 1, second.data(), 36, -1);  // get-disk-info fails: letter unknown
  ASSERT_TRUE(device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr));
  EXPECT_TRUE(device->TransportReady());
  EXPECT_FALSE(device->PassThroughMode());
  ASSERT_EQ(device->GetDeviceCount(), 2);
  EXPECT_STREQ(device->GetDeviceName(0), "0:1:0,V: QUILL    VIRTUAL WRITER   1.00 ");
  EXPECT_STREQ(device->GetDeviceName(1), "0:3:1,?: OTHER    READER           2.1  ");
  EXPECT_EQ(device->GetDriveEntry(0)->letter, 'V');
  EXPECT_EQ(device->GetDriveEntry(0)->type, 5);
  // An index outside 0 to count - 1, on either side, gives a null name.
  EXPECT_EQ(device->GetDeviceName(2), nullptr);
  EXPECT_EQ(device->GetDeviceName(-1), nullptr);
  // One INQUIRY per address: 1 adapter x 8 targets x 7 LUNs.
  EXPECT_EQ(FakeAspi_CommandCount(), 56u);
}

// A library adapter count of zero is scanned as seven adapters, and the device at 6:7:6 is the
// last address visited, so finding it shows the widened range is walked to its end.
TEST_F(AspiDeviceTest, AdapterCountZeroIsScannedAsSeven) {
  FakeAspi_SetAdapterCount(0);
  const auto inquiry = OpticalInquiry("LATE", "ADAPTER SIX", "1");
  FakeAspi_AddDevice(6, 7, 6, inquiry.data(), 36, 'W' - 'A');
  ASSERT_TRUE(device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr));
  ASSERT_EQ(device->GetDeviceCount(), 2);
  EXPECT_STREQ(device->GetDeviceName(1), "6:7:6,W: LATE     ADAPTER SIX      1    ");
  EXPECT_EQ(FakeAspi_CommandCount(), 7u * 56u);
}

// With completions reported as pending, the vendor and product only arrive if the device waits for
// the event. The sense word is code × 256 + qualifier, so 0x3A and 0x00 give 0x3A00.
TEST_F(AspiDeviceTest, PendingCompletionIsAwaitedThroughTheEvent) {
  FakeAspi_SetPending(1);
  ASSERT_TRUE(InitAndSelect());
  EXPECT_STREQ(device->Vendor(), "QUILL   ");
  EXPECT_STREQ(device->Product(), "VIRTUAL WRITER  ");
  Fail(0x00, -1, 2, 0x3A, 0x00);
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_EQ(device->LastSenseWord(), 0x3A00);
}

// A library that fails to load and one with support info 0 both fail initialization and leave the
// device list empty.
TEST_F(AspiDeviceTest, LibraryProblemsMakeInitializationFail) {
  EXPECT_FALSE(device->InitializeDevices(true, "/nonexistent/libnothing.so", nullptr));
  EXPECT_EQ(device->GetDeviceCount(), 0);
  FakeAspi_SetSupportInfo(0);
  EXPECT_FALSE(device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr));
  EXPECT_EQ(device->GetDeviceCount(), 0);
  // A pass-through scan that finds nothing falls through to the library.
  FakeAspi_SetSupportInfo(0x0101);
  EXPECT_TRUE(device->InitializeDevices(false, FAKE_ASPI_PATH, nullptr));
  EXPECT_EQ(device->GetDeviceCount(), 1);
  EXPECT_FALSE(device->PassThroughMode());
}

// Mark() comes before the refused calls, so an empty Sent() proves none of them reached the
// library. An index equal to the count, a letter no device has, and letter 0 are all refused.
TEST_F(AspiDeviceTest, NothingIsSentWithoutTransportOrSelection) {
  EXPECT_FALSE(device->TestUnitReady());  // no transport yet
  ASSERT_TRUE(device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr));
  Mark();
  SRB srb{};
  srb.CDBByte[0] = 0x00;
  EXPECT_EQ(device->ExecuteSRB(srb), SS_ERR);  // nothing selected yet
  EXPECT_FALSE(device->SelectDevice(device->GetDeviceCount()));
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(device->SelectDeviceByLetter('Q'));
  EXPECT_FALSE(device->SelectDeviceByLetter(0));
  EXPECT_TRUE(device->SelectDeviceByLetter('V'));
  EXPECT_EQ(device->SelectedIndex(), 0);
}

// After capability 77, which itself returns 0, WRITE (10) clears the top two address bytes:
// 0x01020304 goes out as 00 00 03 04 instead of 01 02 03 04.
TEST_F(AspiDeviceTest, ExecuteFillsAddressSenseLengthAndAppliesTheWrite10Option) {
  ASSERT_TRUE(InitAndSelect());
  uint8_t block[2048] = {};
  device->WriteSectors(0x01020304, 1, 2048, block);
  EXPECT_EQ(Sent().back().cdb, (std::vector<uint8_t>{0x2A, 0, 1, 2, 3, 4, 0, 0, 1, 0}));
  EXPECT_EQ(device->GetCapability(77), 0);
  device->WriteSectors(0x01020304, 1, 2048, block);
  EXPECT_EQ(Sent().back().cdb, (std::vector<uint8_t>{0x2A, 0, 0, 0, 3, 4, 0, 0, 1, 0}));
  // READ (10) keeps its address.
  device->ReadSectors(0x01020304, 1, block);
  EXPECT_EQ(Sent().back().cdb[2], 1);
}

// BUSY status without sense sets DriveBusy, and the next failure that carries sense clears it. Key
// 5, code 0x21 and qualifier 0 give 0x2100, printed as 8448; TakeLastSenseWord returns the word
// and resets it to 0.
TEST_F(AspiDeviceTest, BusyFlagSenseCopyAndLastSenseWord) {
  ASSERT_TRUE(InitAndSelect());
  FakeAspi_SetReply(0x00, -1, nullptr, 0, SS_ERR, STATUS_BUSY, 0, 0, 0);
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_TRUE(device->DriveBusy());
  Fail(0x00, -1, 5, 0x21, 0x00);
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_FALSE(device->DriveBusy());
  EXPECT_EQ(device->SenseData()[2], 5);
  EXPECT_EQ(device->LastSenseWord(), 8448);
  EXPECT_EQ(HardwareErrorText(device->TakeLastSenseWord()), "Hardware Error 8448");
  EXPECT_EQ(device->LastSenseWord(), 0);
  // A later success without sense leaves the word alone.
  Fail(0x00, -1, 5, 0x24, 0x00);
  device->TestUnitReady();
  FakeAspi_SetReply(0x00, -1, nullptr, 0, SS_COMP, 0, 0, 0, 0);
  EXPECT_TRUE(device->TestUnitReady());
  EXPECT_EQ(device->LastSenseWord(), 0x2400);
}

// Burn-proof set before InitializeDevices is still on afterwards, while test-write is off.
// Capability 73 stops logging: it returns 1 the first time and 0 once logging is already off. The
// loop splits the file at CRLF, and an empty remainder shows the file ends with one; the 04:08
// tail is the code and qualifier scripted by Fail.
TEST_F(AspiDeviceTest, CommandLogWritesOneLinePerCommandAndOptionsSurviveInitialization) {
  const std::string path = TempPath("qmk_aspi_scan_test.elg");
  device->SetBurnProof(true);
  device->SetTestWrite(true);
  ASSERT_TRUE(device->InitializeDevices(true, FAKE_ASPI_PATH, path.c_str()));
  EXPECT_TRUE(device->BurnProof());
  EXPECT_FALSE(device->TestWrite());
  ASSERT_TRUE(device->SelectDevice(0));
  Fail(0x00, -1, 2, 0x04, 0x08);
  device->TestUnitReady();
  EXPECT_EQ(device->GetCapability(73), 1);
  EXPECT_EQ(device->GetCapability(73), 0);
  device->TestUnitReady();  // not logged any more
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str(), line;
  for (size_t at = 0; (at = all.find("\r\n")) != std::string::npos; all.erase(0, at + 2))
    lines.push_back(all.substr(0, at));
  EXPECT_TRUE(all.empty());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "GetDFGVersion");
  EXPECT_EQ(lines[1].substr(9, 26), " INQUIRY                (1");  // SelectDevice's INQUIRY
  const std::string& last = lines.back();
  EXPECT_EQ(last.substr(9),
            " TEST UNIT READY        (00) {40:06} - 0:1:0 <04> [00000] "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 04:08");
}

// QUILLMARK_HOME picks the folder of the default log, capability 72 opens the log there and
// returns 1, and CloseDevice closes it; the variable is removed at the end for later tests.
TEST_F(AspiDeviceTest, CapabilityCodesOpenTheLogInTheProgramFolder) {
  const std::string home = TempPath("qmk_device_home");
  mkdir(home.c_str(), 0700);
  setenv("QUILLMARK_HOME", home.c_str(), 1);
  ASSERT_TRUE(InitAndSelect());
  EXPECT_EQ(TSCSIDevice::DefaultCommandLogPath(), home + "/dfgp.elg");
  EXPECT_EQ(device->GetCapability(72), 1);
  EXPECT_TRUE(device->CommandLogOpen());
  device->TestUnitReady();
  device->CloseDevice();
  EXPECT_FALSE(device->CommandLogOpen());
  std::ifstream in(home + "/dfgp.elg", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().substr(0, 15), "GetDFGVersion\r\n");
  EXPECT_NE(text.str().find(" TEST UNIT READY        (00) {40:06} - 0:1:0 <01>"),
            std::string::npos);
  unsetenv("QUILLMARK_HOME");
}

}  // namespace
}  // namespace qmk::device::testing
