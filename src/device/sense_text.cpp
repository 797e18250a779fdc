/*
 * Turns the status fields of a finished SRB and its fixed-format sense bytes into the upper-case
 * words the audio engine reports. AudioErrorText checks the request status first, then the adapter
 * status, then the target status. For a check condition it reads the sense key and adds the
 * additional sense text, using the helpers above it.
 */
#include "device/sense_text.h"

#include <cstdio>

namespace qmk::device {

namespace {

// Request status words, looked up whatever the status; any value not listed reads "UNKNOWN".
const char* StatusText(uint8_t status) {
  switch (status) {
    case 2:
    case 3:
      return "OPERATION ABORTED BY USER";
    case 0x80:
      return "INVALID REQUEST";
    case 0x81:
      return "INVALID HOST ADAPTER";
    case 0x82:
      return "NO DEVICE";
    case 0xE0:
      return "INVALID SRB";
    case 0xE1:
      return "BUFFER ALIGNMENT";
    case 0xE5:
      return "ASPI IS BUSY";
    case 0xE6:
      return "BUFFER TOO BIG";
    default:
      return "UNKNOWN";
  }
}

// FinishSgIoRequest sets 0x09, 0x11 and 0x0E, which read here as COMMAND TIMEOUT, SELECTION
// TIMEOUT and BUS RESET.
const char* AdapterStatusText(uint8_t haStat) {
  switch (haStat) {
    case 9:
      return "COMMAND TIMEOUT";
    case 11:
      return "SRB TIMEOUT";
    case 13:
      return "MESSAGE REJECT";
    case 14:
      return "BUS RESET";
    case 15:
      return "PARITY ERROR";
    case 16:
      return "REQUEST SENSE FAILED";
    case 17:
      return "SELECTION TIMEOUT";
    case 18:
      return "DATA OVERRUN";
    case 19:
      return "UNEXPECTED BUS FREE";
    default:
      return "UNKNOWN";
  }
}

// Only key 0 looks at the flag bits of byte 2, highest first, so 0xA0 gives FILEMARK; keys not
// listed fall back to CHECK CONDITION.
const char* SenseKeyText(uint8_t key, uint8_t byte2) {
  switch (key) {
    case 0:
      if (byte2 & 0x80) return "FILEMARK";
      if (byte2 & 0x40) return "END OF MEDIA";
      if (byte2 & 0x20) return "ILLEGAL LENGTH";
      return "NO ADDITIONAL SENSE INFORMATION";
    case 1:
      return "RECOVERED ERROR";
    case 2:
      return "NOT READY";
    case 3:
      return "MEDIUM ERROR";
    case 4:
      return "HARDWARE ERROR";
    case 5:
      return "ILLEGAL REQUEST";
    case 6:
      return "UNIT ATTENTION";
    case 7:
      return "DATA PROTECT";
    case 8:
      return "ERASE CHECK";
    case 10:
      return "COPYABORTED";
    case 11:
      return "ABORTED COMMAND";
    case 13:
      return "VOLUME OVERFLOW";
    case 14:
      return "MISCOMPARE";
    case 15:
      return "RESERVED";
    default:
      return "CHECK CONDITION";
  }
}

}  // namespace

std::string AdditionalSenseText(uint8_t asc, uint8_t ascq) {
  if (const char* text = AscAscqText(asc, ascq)) return text;
  // A pair AscAscqText has no text for is written in decimal, e.g. 0x2C,0x05 becomes "44,5".
  return std::to_string(asc) + "," + std::to_string(ascq);
}

std::string SenseDataText(const uint8_t* sense, size_t length) {
  if (!sense || length < 1 || sense[0] == 0) return {};
  // The mask drops bits 7 and 0, so 0x70, 0x71, 0xF0 and 0xF1 pass; any other nonzero byte 0 reads
  // UNKNOWN.
  if ((sense[0] & 0x7E) != 0x70) return "UNKNOWN";
  const uint8_t byte2 = length > 2 ? sense[2] : 0;
  std::string text = SenseKeyText(byte2 & 0x0F, byte2);
  // Bytes 12 and 13 hold the pair; they are read only when the buffer reaches byte 13 and byte 7
  // is nonzero.
  if (length > 13 && sense[7] != 0) {
    text += " (" + AdditionalSenseText(sense[12], sense[13]) + ")";
  }
  return text;
}

std::string AudioErrorText(const SRB& srb, bool* targetBusy) {
  if (targetBusy) *targetBusy = false;
  std::string text = StatusText(srb.SRB_Status);
  if (srb.SRB_Status != SS_ERR) return text;
  // A nonzero adapter status wins over any target status.
  if (srb.SRB_HaStat != 0) return AdapterStatusText(srb.SRB_HaStat);
  switch (srb.SRB_TargStat) {
    case 0:
    case 2:
      // A sense area whose byte 0 is 0 gives an empty text here.
      return SenseDataText(srb.SenseArea, sizeof srb.SenseArea);
    case 8:
      if (targetBusy) *targetBusy = true;
      return "TARGET BUSY";
    case 24:
      return "TARGET RESERVATION CONFLICT";
    case 40:
      return "TARGET QUEUE FULL";
    default:
      return "UNKNOWN";
  }
}

std::string HardwareErrorText(uint16_t lastSenseWord) {
  char text[32];
  // The widest value, 65535, makes 20 characters, well within the 32-byte buffer.
  std::snprintf(text, sizeof text, "Hardware Error %u", unsigned{lastSenseWord});
  return text;
}

}  // namespace qmk::device
