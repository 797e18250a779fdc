/*
 * Checks the translation of an ASPI SRB into a Linux SG_IO request and back. BuildSgIoRequest
 * fills the request's header from the SRB's flags, buffer, CDB and sense length and a timeout in
 * seconds, and points the header's sense pointer at the request's own sense buffer.
 * FinishSgIoRequest then turns the ioctl result and the header's SCSI, host and driver status into
 * the SRB's status, host-adapter status, target status and copied sense bytes.
 */
#include "device/sg_io_request.h"

#include <gtest/gtest.h>

namespace qmk::device {
namespace {

// A READ (10) SRB with a 10-byte CDB and room for 24 sense bytes; the caller chooses the flags,
// length and buffer.
SRB MakeSrb(uint8_t flags, uint32_t length, void* buffer) {
  SRB srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_Flags = flags;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_SenseLen = 24;
  srb.SRB_CDBLen = 10;
  srb.CDBByte[0] = 0x28;
  srb.CDBByte[5] = 0x10;
  return srb;
}

TEST(SgIoRequest, HeaderCarriesCdbDirectionBufferSenseAndTimeout) {
  uint8_t buffer[2048];
  struct Case {
    uint8_t flags;
    uint32_t length;
    int direction;
  } cases[] = {
      {0x48, 2048, SG_DXFER_FROM_DEV}, {0x50, 2048, SG_DXFER_TO_DEV},
      {0x58, 2048, SG_DXFER_FROM_DEV},  // both bits: the read bit wins
      {0x40, 2048, SG_DXFER_NONE},     {0x48, 0, SG_DXFER_NONE},
  };
  for (const auto& c : cases) {
    SRB srb = MakeSrb(c.flags, c.length, buffer);
    TSgIoRequest request;
    BuildSgIoRequest(srb, kDataEngineTimeoutSeconds, &request);
    const sg_io_hdr_t& h = request.header;
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, c.direction) << int{c.flags};
    EXPECT_EQ(h.cmd_len, 10);
    EXPECT_EQ(h.cmdp, srb.CDBByte);
    EXPECT_EQ(h.mx_sb_len, 24);
    EXPECT_EQ(h.sbp, request.sense);
    // The header timeout is in milliseconds: 12000 * 1000 for the data-engine constant.
    EXPECT_EQ(h.timeout, 12000u * 1000u);
    if (c.direction == SG_DXFER_NONE) {
      EXPECT_EQ(h.dxfer_len, 0u);
    } else {
      EXPECT_EQ(h.dxfer_len, 2048u);
      EXPECT_EQ(h.dxferp, buffer);
    }
  }
}

TEST(SgIoRequest, OversizedLengthsInTheSrbAreClamped) {
  SRB srb = MakeSrb(0x40, 0, nullptr);
  srb.SRB_CDBLen = 200;
  srb.SRB_SenseLen = 255;
  TSgIoRequest request;
  BuildSgIoRequest(srb, kAudioEngineTimeoutSeconds, &request);
  // A CDB length of 200 is cut to 16 and a sense length of 255 to 32; the audio-engine constant
  // gives a 120000 ms timeout.
  EXPECT_EQ(request.header.cmd_len, 16);
  EXPECT_EQ(request.header.mx_sb_len, 32);
  EXPECT_EQ(request.header.timeout, 120000u);
}

TEST(SgIoRequest, OutcomeDecidesStatusAndCopiesSenseOnlyOnFailure) {
  uint8_t buffer[16];
  struct Case {
    int ioctlError;
    unsigned char scsiStatus;
    unsigned short host, driver;
    uint8_t expected;
    uint8_t haStat;
  } cases[] = {
      {0, 0, 0, 0, SS_COMP, 0},   {0, 2, 0, 0x08, SS_ERR, 0},  // check condition with sense
      {0, 8, 0, 0, SS_ERR, 0},                                 // busy
      {0, 0, 3, 0, SS_ERR, 0x09},  // time-out in the transport: not a success
      {0, 0, 1, 0, SS_ERR, 0x11},  // no connection
      {5, 0, 0, 0, SS_ERR, 0},     // ioctl failed
  };
  for (const auto& c : cases) {
    SRB srb = MakeSrb(0x48, sizeof buffer, buffer);
    TSgIoRequest request;
    BuildSgIoRequest(srb, 120, &request);
    request.header.status = c.scsiStatus;
    request.header.host_status = c.host;
    request.header.driver_status = c.driver;
    // All 32 sense bytes get a distinct pattern so the test can see exactly how many are copied:
    // the 24 passed in on failure, and none on success or when the ioctl itself failed.
    for (int i = 0; i < 32; ++i) request.sense[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(FinishSgIoRequest(c.ioctlError, request, 24, srb), c.expected);
    EXPECT_EQ(srb.SRB_Status, c.expected);
    EXPECT_EQ(srb.SRB_HaStat, c.haStat);
    if (c.expected == SS_COMP || c.ioctlError != 0) {
      EXPECT_EQ(srb.SenseArea[0], 0);
    } else {
      EXPECT_EQ(srb.SRB_TargStat, c.scsiStatus);
      EXPECT_EQ(srb.SenseArea[0], 0xA0);
      EXPECT_EQ(srb.SenseArea[23], 0xA0 + 23);
      EXPECT_EQ(srb.SenseArea[24], 0);  // only 24 bytes copied
    }
  }
}

}  // namespace
}  // namespace qmk::device
