/*
 * Tests the internal ASPI layer, which answers ASPI requests by scanning a SCSI host and passing
 * commands through it, here a fake host with scripted drives. It also tests the audio transport
 * that chooses between that layer and an external library. The transport tests use the shared
 * InternalAspi() instance, attaching a local host and detaching it before that host is destroyed.
 */
#include "device/audio_transport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/internal_aspi.h"
#include "fake_aspi.h"
#include "fake_scsi_host.h"
#include "quillmark/aspi.h"

namespace qmk::device::testing {
namespace {

// D sits at 2:0:0, E and F have no address, and G at 0:1:0 has an empty INQUIRY reply, which makes
// its INQUIRY fail so that it is not listed.
class InternalAspiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.drives['D'] =
        TFakeDrive{TScsiAddress{2, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
    host.drives['E'] = TFakeDrive{std::nullopt, 0, OpticalInquiry("BETA", "LOOSE", "2.0")};
    host.drives['F'] = TFakeDrive{std::nullopt, 0, OpticalInquiry("GAMMA", "LOOSE", "3.0")};
    host.drives['G'] = TFakeDrive{TScsiAddress{0, 1, 0}, 0, {}};  // INQUIRY fails: not listed
    layer.SetHost(&host);
  }
  TFakeScsiHost host;
  TInternalAspi layer;
};

// Scan lists D, E and F. Addressed drives keep their address, and the two unaddressed ones get
// targets 0 and 1 on adapter 3, one past the highest adapter in use, which makes four adapters.
// Support info holds the status in its high byte and the adapter count in its low byte, so after
// Reset it reports zero adapters until the next scan. Every handle opened during the scan is
// closed again.
TEST_F(InternalAspiTest, ScanAddressesUnaddressedDrivesOnANewAdapter) {
  EXPECT_EQ(layer.Scan(), 3);
  EXPECT_EQ(layer.Scan(), 0);  // runs once until reset
  EXPECT_EQ(layer.AdapterCount(), 4);
  EXPECT_EQ(layer.Drive(0).adapter, 2);
  EXPECT_EQ(layer.Drive(0).letterIndex, 3);
  EXPECT_EQ(layer.Drive(1).adapter, 3);
  EXPECT_EQ(layer.Drive(1).target, 0);
  EXPECT_EQ(layer.Drive(1).lun, 0);
  EXPECT_EQ(layer.Drive(2).adapter, 3);
  EXPECT_EQ(layer.Drive(2).target, 1);
  EXPECT_EQ(layer.SupportInfo(), 0x0104u);
  EXPECT_EQ(host.cdbs[0], (std::vector<uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
  EXPECT_EQ(host.headers[0].timeout, 120000u);
  EXPECT_EQ(host.opens, host.closes);
  layer.Reset();
  EXPECT_EQ(layer.SupportInfo(), 0xE800u);
  EXPECT_EQ(layer.Scan(), 3);
}

// A host adapter inquiry on adapter 3 reports the count of four and an identifier naming the
// adapter, while adapter 4 is past the end. A device type query on a missing target returns
// SS_NO_DEVICE and sets the type to 31. Disk info and unknown request codes are refused, and disk
// info leaves its status at 0.
TEST_F(InternalAspiTest, RequestCodes) {
  layer.Scan();
  EXPECT_EQ(layer.SendCommand(nullptr), SS_ERR);

  SRB_HAInquiry inquiry{};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = 3;
  EXPECT_EQ(layer.SendCommand(&inquiry), SS_COMP);
  EXPECT_EQ(inquiry.HA_Count, 4);
  EXPECT_EQ(inquiry.HA_SCSI_ID, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.HA_Identifier), 6), "SPTI 3");
  EXPECT_EQ(inquiry.HA_Unique[0], 7);
  EXPECT_EQ(inquiry.HA_Unique[3], 8);
  EXPECT_EQ(inquiry.HA_Unique[6], 255);
  inquiry.SRB_HaId = 4;
  EXPECT_EQ(layer.SendCommand(&inquiry), SS_INVALID_HA);

  SRB_GDEVBlock type{};
  type.SRB_Cmd = SC_GET_DEV_TYPE;
  type.SRB_HaId = 2;
  EXPECT_EQ(layer.SendCommand(&type), SS_COMP);
  EXPECT_EQ(type.SRB_DeviceType, 5);
  type.SRB_Target = 5;
  EXPECT_EQ(layer.SendCommand(&type), SS_NO_DEVICE);
  EXPECT_EQ(type.SRB_DeviceType, 31);

  union {
    SRB srb;
    SRB_GetDiskInfo info;
  } disk{};
  disk.info.SRB_Cmd = SC_GET_DISK_INFO;
  EXPECT_EQ(layer.SendCommand(&disk), SS_ERR);
  EXPECT_EQ(disk.info.SRB_Status, 0);

  SRB other{};
  other.SRB_Cmd = 9;
  EXPECT_EQ(layer.SendCommand(&other), SS_ERR);
}

// INQUIRY is answered from the bytes cached by the scan, cut to the 20-byte buffer, so the host
// sees no new command; the vendor GAMMA sits at offset 8. Other commands go to the host. Its
// status 2 comes back as SS_ERR with the target status and the sense copied up to SRB_SenseLen,
// and the drive's handle is closed afterwards. Adapter 1 holds no listed drive.
TEST_F(InternalAspiTest, InquiryFromTheCacheOtherCommandsThroughThePassThrough) {
  layer.Scan();
  const size_t sentDuringScan = host.cdbs.size();
  uint8_t reply[20] = {};
  SRB srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = 3;
  srb.SRB_Target = 1;
  srb.SRB_Flags = SRB_DIR_IN;
  srb.SRB_BufLen = sizeof reply;  // shorter than the 36 cached bytes
  srb.SRB_BufPointer = reply;
  srb.SRB_CDBLen = 6;
  srb.CDBByte[0] = 0x12;
  EXPECT_EQ(layer.SendCommand(&srb), SS_COMP);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 8), 5), "GAMMA");
  EXPECT_EQ(host.cdbs.size(), sentDuringScan);

  host.responder = [](const uint8_t*, uint8_t*, uint32_t, uint8_t* sense) -> uint8_t {
    sense[0] = 0x70;
    sense[2] = 0x05;
    sense[12] = 0x24;
    return 2;
  };
  SRB tur{};
  tur.SRB_Cmd = SC_EXEC_SCSI_CMD;
  tur.SRB_HaId = 2;
  tur.SRB_SenseLen = 14;
  tur.SRB_CDBLen = 6;
  EXPECT_EQ(layer.SendCommand(&tur), SS_ERR);
  EXPECT_EQ(tur.SRB_TargStat, 2);
  EXPECT_EQ(tur.SenseArea[12], 0x24);
  EXPECT_EQ(host.headers.back().mx_sb_len, 14);
  EXPECT_EQ(host.headers.back().timeout, 120000u);
  EXPECT_EQ(layer.Drive(0).handle, -1);  // closed after every command
  tur.SRB_HaId = 1;
  EXPECT_EQ(layer.SendCommand(&tur), SS_NO_DEVICE);
}

// With no drives on the host, the library at FAKE_ASPI_PATH takes over even though the internal
// layer was asked for first. ReinitializeASPI keeps whichever transport served last. After
// FinalizeASPI, a null library path leaves the internal layer to serve D, and a TEST UNIT READY
// (all-zero CDB) completes through it both before and after reinitializing.
TEST(AudioTransport, InternalFirstExternalFallbackAndReinitialize) {
  TFakeScsiHost host;
  InternalAspi().SetHost(&host);  // no drives on this host
  FakeAspi_Reset();
  // Internal requested, but no drive: the library takes over.
  EXPECT_TRUE(audio::InitializeASPI(true, FAKE_ASPI_PATH));
  EXPECT_EQ(audio::ASPITransportName(), "WNASPI32.DLL");
  EXPECT_EQ(audio::GetASPI32SupportInfo(), 0x0101u);

  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  // The internal layer scanned once already and is only reset with its own
  // transport, so the library that served last is used again.
  audio::ReinitializeASPI();
  EXPECT_TRUE(audio::ASPIInitialized());
  EXPECT_EQ(audio::ASPITransportName(), "WNASPI32.DLL");

  audio::FinalizeASPI();
  ASSERT_TRUE(audio::InitializeASPI(true, nullptr));
  EXPECT_EQ(audio::ASPITransportName(), "KWASPI32");
  EXPECT_EQ(audio::GetASPI32SupportInfo(), 0x0101u);
  SRB srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_CDBLen = 6;
  EXPECT_EQ(audio::SendASPI32Command(&srb), SS_COMP);
  audio::ReinitializeASPI();  // resets and rescans the internal layer
  EXPECT_EQ(audio::ASPITransportName(), "KWASPI32");
  EXPECT_EQ(audio::SendASPI32Command(&srb), SS_COMP);
  InternalAspi().SetHost(nullptr);
}

// With internal-first off, the library is tried first and its path is recorded. After FinalizeASPI
// nothing is initialized and commands fail. A library that cannot load falls back to the internal
// layer while D is on the host, and with no drives and no library, initialization fails.
TEST(AudioTransport, ExternalFirstWhenRequestedInternalAsLastResort) {
  TFakeScsiHost host;
  host.drives['D'] = TFakeDrive{TScsiAddress{0, 0, 0}, 0, OpticalInquiry("ALPHA", "WRITER", "1.0")};
  InternalAspi().SetHost(&host);
  FakeAspi_Reset();
  audio::FinalizeASPI();
  ASSERT_TRUE(audio::InitializeASPI(false, FAKE_ASPI_PATH));
  EXPECT_EQ(audio::ASPITransportName(), "WNASPI32.DLL");
  EXPECT_EQ(audio::ASPILibraryPath(), FAKE_ASPI_PATH);
  audio::FinalizeASPI();
  EXPECT_FALSE(audio::ASPIInitialized());
  EXPECT_EQ(audio::SendASPI32Command(nullptr), SS_ERR);
  ASSERT_TRUE(audio::InitializeASPI(false, "/nonexistent/libnothing.so"));
  EXPECT_EQ(audio::ASPITransportName(), "KWASPI32");
  audio::FinalizeASPI();
  host.drives.clear();
  EXPECT_FALSE(audio::InitializeASPI(true, "/nonexistent/libnothing.so"));
  InternalAspi().SetHost(nullptr);
}

}  // namespace
}  // namespace qmk::device::testing
