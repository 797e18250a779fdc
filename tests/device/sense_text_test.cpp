/*
 * Checks the text the sense helpers build. AdditionalSenseText maps an ASC and ASCQ pair to its
 * published phrase or, if unknown, to both numbers in decimal. AudioErrorText turns an SRB's ASPI
 * status, host-adapter status, target status and fixed-format sense data into one phrase and sets
 * a busy flag. HardwareErrorText prints a sense word in decimal.
 */
#include "device/sense_text.h"

#include <gtest/gtest.h>

namespace qmk::device {
namespace {

// Builds a check-condition SRB with fixed-format sense. byte0 is the response code, byte2 the
// sense key with its flag bits, byte 7 the additional length, and bytes 12 and 13 the ASC and
// ASCQ.
SRB CheckCondition(uint8_t byte0, uint8_t byte2, uint8_t additionalLength, uint8_t asc,
                   uint8_t ascq) {
  SRB srb{};
  srb.SRB_Status = SS_ERR;
  srb.SRB_TargStat = STATUS_CHKCOND;
  srb.SenseArea[0] = byte0;
  srb.SenseArea[2] = byte2;
  srb.SenseArea[7] = additionalLength;
  srb.SenseArea[12] = asc;
  srb.SenseArea[13] = ascq;
  return srb;
}

TEST(SenseText, PublishedPairsAndDecimalFallback) {
  EXPECT_EQ(AdditionalSenseText(0x04, 0x08), "LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS");
  EXPECT_EQ(AdditionalSenseText(0x3A, 0x00), "MEDIUM NOT PRESENT");
  EXPECT_EQ(AdditionalSenseText(0x73, 0x03), "POWER CALIBRATION AREA ERROR");
  EXPECT_EQ(AdditionalSenseText(0x21, 0x02), "INVALID ADDRESS FOR WRITE");
  EXPECT_EQ(AdditionalSenseText(0x30, 0x05), "CANNOT WRITE MEDIUM - INCOMPATIBLE FORMAT");
  // An unknown pair falls back to decimal: 0xF0 and 0x12 give "240,18".
  EXPECT_EQ(AdditionalSenseText(0xF0, 0x12), "240,18");
  EXPECT_EQ(AdditionalSenseText(0x04, 0xEE), "4,238");
}

TEST(SenseText, StatusAdapterTargetAndSenseKeyWords) {
  struct Case {
    SRB srb;
    const char* text;
    bool busy;
  };
  auto status = [](uint8_t s, uint8_t ha = 0, uint8_t target = 0) {
    SRB srb{};
    srb.SRB_Status = s;
    srb.SRB_HaStat = ha;
    srb.SRB_TargStat = target;
    return srb;
  };
  // The cases cover sense data both with and without additional length. With length 0 only the
  // sense-key word appears, as in the 0xF0 case. With length 10 the ASC text follows in
  // parentheses, and unknown pairs print in decimal. Response code 0x72 (descriptor format) gives
  // "UNKNOWN", and target status 2 without sense gives an empty string.
  const Case cases[] = {
      {status(2), "OPERATION ABORTED BY USER", false},
      {status(3), "OPERATION ABORTED BY USER", false},
      {status(0x80), "INVALID REQUEST", false},
      {status(0x81), "INVALID HOST ADAPTER", false},
      {status(0x82), "NO DEVICE", false},
      {status(0xE0), "INVALID SRB", false},
      {status(0xE1), "BUFFER ALIGNMENT", false},
      {status(0xE5), "ASPI IS BUSY", false},
      {status(0xE6), "BUFFER TOO BIG", false},
      {status(0x77), "UNKNOWN", false},
      {status(4, 9), "COMMAND TIMEOUT", false},
      {status(4, 17), "SELECTION TIMEOUT", false},
      {status(4, 19), "UNEXPECTED BUS FREE", false},
      {status(4, 0x42), "UNKNOWN", false},
      {status(4, 0, 8), "TARGET BUSY", true},
      {status(4, 0, 24), "TARGET RESERVATION CONFLICT", false},
      {status(4, 0, 40), "TARGET QUEUE FULL", false},
      {status(4, 0, 0x22), "UNKNOWN", false},
      {status(4, 0, 2), "", false},                             // check condition without sense
      {CheckCondition(0x72, 0x05, 0, 0, 0), "UNKNOWN", false},  // descriptor format
      {CheckCondition(0xF0, 0x05, 0, 0x24, 0), "ILLEGAL REQUEST", false},
      {CheckCondition(0x70, 0x05, 10, 0x24, 0), "ILLEGAL REQUEST (INVALID FIELD IN CDB)", false},
      {CheckCondition(0x71, 0x02, 10, 0x3A, 0x01), "NOT READY (MEDIUM NOT PRESENT - TRAY CLOSED)",
       false},
      {CheckCondition(0x70, 0x03, 10, 0x99, 0x01), "MEDIUM ERROR (153,1)", false},
      {CheckCondition(0x70, 0x80, 0, 0, 0), "FILEMARK", false},
      {CheckCondition(0x70, 0x40, 0, 0, 0), "END OF MEDIA", false},
      {CheckCondition(0x70, 0x20, 0, 0, 0), "ILLEGAL LENGTH", false},
      {CheckCondition(0x70, 0x00, 0, 0, 0), "NO ADDITIONAL SENSE INFORMATION", false},
      {CheckCondition(0x70, 0x09, 0, 0, 0), "CHECK CONDITION", false},
      {CheckCondition(0x70, 0x0C, 0, 0, 0), "CHECK CONDITION", false},
      {CheckCondition(0x70, 0x0A, 0, 0, 0), "COPYABORTED", false},
      {CheckCondition(0x70, 0x0F, 0, 0, 0), "RESERVED", false},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected value, so each case proves the function
    // writes it rather than leaving it alone.
    bool busy = !c.busy;
    EXPECT_EQ(AudioErrorText(c.srb, &busy), c.text)
        << int{c.srb.SRB_Status} << "/" << int{c.srb.SRB_HaStat};
    EXPECT_EQ(busy, c.busy);
  }
}

TEST(SenseText, HardwareErrorNumberIsTheSenseWordInDecimal) {
  // 0x2100 printed in decimal is 8448.
  EXPECT_EQ(HardwareErrorText(0x2100), "Hardware Error 8448");
  EXPECT_EQ(HardwareErrorText(0), "Hardware Error 0");
}

}  // namespace
}  // namespace qmk::device
