/*
 * Checks the choice between the pass-through drive nodes and an external ASPI library for data
 * work, and the opening of a data device by drive letter. PassThroughDrive puts one drive at
 * letter D on the fake SCSI host and has it answer capability requests with chosen write bits. The
 * fixture's scripted replies and FakeAspi_SetSupportInfo steer the library side.
 * ChooseDataTransport is judged by which side yields a writer, its status text and the device left
 * selected.
 */
#include "device/transport_choice.h"

#include <cerrno>

#include "aspi_fixture.h"
#include "device/drive_answer_policy.h"

namespace qmk::device::testing {
namespace {

// An 8-byte zero header followed by a 28-byte capabilities page with read bits 0x3F and the given
// write bits in byte 11.
std::vector<uint8_t> CapabilitiesReply(uint8_t writeBits) {
  std::vector<uint8_t> r(8 + 28, 0);
  r[8] = 0x2A;
  r[9] = 26;
  r[10] = 0x3F;
  r[11] = writeBits;
  return r;
}

// The pass-through drive answers MODE SENSE page 0x2A with these write bits.
void PassThroughDrive(TFakeScsiHost& host, uint8_t writeBits) {
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 0, OpticalInquiry("REAL", "DRIVE", "1.0")};
  host.responder = [writeBits](const uint8_t* cdb, uint8_t* data, uint32_t length,
                               uint8_t*) -> uint8_t {
    // Only MODE SENSE (10) for page 0x2A gets data; the low six bits of byte 2 are the page code.
    // At most the allocation length is copied, and every command returns 0.
    if (cdb[0] == 0x5A && (cdb[2] & 0x3F) == 0x2A && data) {
      const auto reply = CapabilitiesReply(writeBits);
      memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
    }
    return 0;
  };
}

// The pass-through drive has no write bits, so the library's writer at 0:1:0 (letter V) is chosen
// and pass-through mode is left off.
TEST_F(AspiDeviceTest, InternalFirstFallsBackToTheLibraryWhenNoWriterIsListed) {
  PassThroughDrive(host, 0x00);
  Reply(0x5A, ModePage(0x2A, true), CapabilitiesReply(0x01));
  const TDataTransportChoice choice = ChooseDataTransport(*device, true, FAKE_ASPI_PATH, "");
  EXPECT_TRUE(choice.writerFound);
  EXPECT_TRUE(choice.external);
  EXPECT_EQ(choice.statusText, "External ASPI for DATA V.0.0.0.0");
  EXPECT_FALSE(device->PassThroughMode());
  EXPECT_STREQ(device->GetDeviceName(device->SelectedIndex()),
               "0:1:0,V: QUILL    VIRTUAL WRITER   1.00 ");
}

TEST_F(AspiDeviceTest, ExternalFirstFallsBackToThePassThrough) {
  PassThroughDrive(host, 0x01);
  // Support info 0 makes the library fail, so the pass-through drive with write bit 0x01 is taken
  // even though the library was asked for first.
  FakeAspi_SetSupportInfo(0);  // the library refuses
  const TDataTransportChoice choice = ChooseDataTransport(*device, false, FAKE_ASPI_PATH, "");
  EXPECT_TRUE(choice.writerFound);
  EXPECT_FALSE(choice.external);
  EXPECT_EQ(choice.statusText, "Internal ASPI for DATA");
  EXPECT_TRUE(device->PassThroughMode());
  EXPECT_EQ(device->CurrentLetter(), 'D');
}

// With no writer on either side, the first choice's device list stays in place, here the single
// pass-through drive.
TEST_F(AspiDeviceTest, WithoutAnyWriterTheFirstChoiceKeepsItsDrives) {
  PassThroughDrive(host, 0x00);
  FakeAspi_SetSupportInfo(0);
  const TDataTransportChoice choice = ChooseDataTransport(*device, true, FAKE_ASPI_PATH, "");
  EXPECT_FALSE(choice.writerFound);
  EXPECT_FALSE(choice.external);
  ASSERT_EQ(device->GetDeviceCount(), 1);
  EXPECT_STREQ(device->GetDeviceName(0), "0:0:0,D: REAL     DRIVE            1.0  ");
}

TEST_F(AspiDeviceTest, OpenDataDeviceSelectsByLetterOrReportsWhatIsMissing) {
  PassThroughDrive(host, 0x01);
  TDataDeviceRequest request;
  request.aspiLibrary = FAKE_ASPI_PATH;
  request.driveLetter = "d";
  std::string error;
  // The letter matches regardless of case: "d" selects drive D.
  ASSERT_TRUE(OpenDataDevice(*device, request, &error));
  EXPECT_EQ(device->CurrentLetter(), 'D');
  request.driveLetter = "X";
  EXPECT_FALSE(OpenDataDevice(*device, request, &error));
  EXPECT_EQ(error, "No drive with the letter X");
  host.drives.clear();
  FakeAspi_SetSupportInfo(0);
  request.driveLetter.clear();
  EXPECT_FALSE(OpenDataDevice(*device, request, &error));
  EXPECT_EQ(error, "No drive found");
  // A drive node that is there but refuses to open is told apart, with why.
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 1000, OpticalInquiry("REAL", "DRIVE", "1.0")};
  EXPECT_FALSE(OpenDataDevice(*device, request, &error));
  // (A machine whose own /dev/sr0 belongs to a group adds how to join it.)
  EXPECT_EQ(error.rfind("The drive exists but cannot be opened (/dev/sr0: Permission denied)", 0), 0u) << error;
}

TEST_F(AspiDeviceTest, ASystemRefusalOfAWriteFailsAtOnceWithItsCause) {
  PassThroughDrive(host, 0x01);
  // An empty library path leaves only the pass-through side.
  ASSERT_TRUE(ChooseDataTransport(*device, true, "", "").writerFound);
  // The kernel refuses WRITE (10) on a node opened for reading only.
  host.ioctlError = EPERM;
  uint8_t block[2048] = {};
  // The ioctl error makes the write fail at once, and the answer policy turns it into a failure
  // that carries the system's error text.
  EXPECT_FALSE(device->WriteSectors(0, 1, sizeof block, block));
  const TAnswerDecision decision = DecideAnswer(device->LastAnswer());
  EXPECT_EQ(decision.action, TAnswerAction::kFail);
  EXPECT_NE(decision.text.find("Operation not permitted"), std::string::npos) << decision.text;
}

}  // namespace
}  // namespace qmk::device::testing

namespace qmk::device::testing {
namespace {

// The current values are used when the default values are rejected, so write bit 0x01 makes a CD-R
// writer that cannot write DVD-R. When neither is answered the capabilities are unknown:
// CanWriteMedium then allows DVD-R but still refuses DVD-ROM.
TEST_F(AspiDeviceTest, CapabilitiesComeFromTheCurrentValuesWhenTheDefaultsAreRejected) {
  ASSERT_TRUE(InitAndSelect());
  Fail(0x5A, ModePage(0x2A, true));
  Reply(0x5A, ModePage(0x2A, false), CapabilitiesReply(0x01));
  ASSERT_TRUE(device->ReadCapabilities());
  EXPECT_TRUE(device->IsWriter());
  EXPECT_TRUE(device->CanWriteMedium(engine::kMediumCdR));
  EXPECT_FALSE(device->CanWriteMedium(engine::kMediumDvdR));
  // A drive that answers neither says nothing about what it writes.
  Fail(0x5A, ModePage(0x2A, false));
  EXPECT_FALSE(device->ReadCapabilities());
  EXPECT_FALSE(device->CapabilitiesKnown());
  EXPECT_TRUE(device->CanWriteMedium(engine::kMediumDvdR));
  EXPECT_FALSE(device->CanWriteMedium(engine::kMediumDvdRom));
}

}  // namespace
}  // namespace qmk::device::testing
