/*
 * Drives CD and DVD devices through ASPI-style request blocks, using either the internal transport
 * or an external library. ScanDrives sends INQUIRY to every adapter, target and LUN and lists the
 * devices whose peripheral type is 5 or 4. SetDevice parses an "adapter:target:lun" id, checks
 * that drive, takes its identification and quirks, and probes its write parameters. ExecuteSRB
 * addresses every later request to that drive and records its status, sense and error text, and
 * Run builds such a request from a CDB.
 */
#include "audio/device/scsi_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "device/aspi_library.h"
#include "device/audio_transport.h"
#include "device/command_log.h"
#include "device/command_names.h"
#include "device/internal_aspi.h"
#include "device/sense_text.h"

namespace qmk::audio {

namespace {

// Indexed by disc type code 0 to 13; DiscTypeName maps 14 and above to the first entry.
const char* const kDiscTypeNames[] = {"UNKNOWN",  "CD-ROM",   "CD-R",   "CD-RW",  "DVD-ROM",
                                      "DVD-R",    "DVD-RAM",  "DVD-RW", "DVD+RW", "DVD+R",
                                      "DVD+R DL", "DDCD-ROM", "DDCD-R", "DDCD-RW"};


// Bytes outside printable ASCII become spaces, and the result is always exactly length characters
// long.
std::string Field(const uint8_t* bytes, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : ' ';
  return text;
}

}  // namespace

const char* DiscTypeName(uint8_t discType) {
  return discType < 14 ? kDiscTypeNames[discType] : kDiscTypeNames[0];
}

TSCSIDevice::TSCSIDevice() {
  if (ASPIInitialized()) ScanDrives();
}

void TSCSIDevice::Debug(const std::string& message, uint8_t mType) {
  if (OnDebugMessage) OnDebugMessage(this, message, mType);
}

bool TSCSIDevice::InitializeDevice(bool internal, const char* libraryPath) {
  if (!InitializeASPI(internal, libraryPath)) return false;
  ScanDrives();
  return true;
}

// Returns -1 when the inquiry fails; a reported count of 0 is treated as 7 adapters.
int TSCSIDevice::AdapterCount() {
  SRB_HAInquiry inquiry{};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = 0;
  audio::SendASPI32Command(&inquiry);
  if (inquiry.SRB_Status != SS_COMP) return -1;
  return inquiry.HA_Count == 0 ? 7 : inquiry.HA_Count;
}

// Sends a 6-byte INQUIRY (opcode 0x12) asking for 128 bytes, with the LUN in the top three bits of
// byte 1, and waits up to 10 s.
bool TSCSIDevice::InquiryAt(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t* reply) {
  SRB srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = adapter;
  srb.SRB_Target = target;
  srb.SRB_Lun = lun;
  srb.SRB_Flags = SRB_DIR_IN;
  srb.SRB_BufLen = 128;
  srb.SRB_BufPointer = reply;
  srb.SRB_SenseLen = 24;
  srb.SRB_CDBLen = 6;
  srb.CDBByte[0] = 0x12;
  srb.CDBByte[1] = static_cast<uint8_t>(lun << 5);
  srb.CDBByte[4] = 0x80;
  srb.SRB_Flags |= SRB_EVENT_NOTIFY;
  device::SendAspiAndWait(&audio::SendASPI32Command, srb, 10000);
  return srb.SRB_Status == SS_COMP;
}

std::string TSCSIDevice::DriveLetterOf(uint8_t adapter, uint8_t target, uint8_t lun) {
  // The internal transport keeps its own drive table; external libraries are asked instead, and
  // their drive number maps to a letter, for example 3 to 'D'.
  if (ASPITransportName() == kInternalTransportName) {
    for (int i = 0; i < device::TInternalAspi::kDriveCount; ++i) {
      const auto& d = device::InternalAspi().Drive(i);
      if (d.valid && d.adapter == adapter && d.target == target && d.lun == lun)
        return std::string(1, char('A' + d.letterIndex));
    }
    return {};
  }
  // An external library answers the get-disk-info request with the drive number.
  SRB_GetDiskInfo info{};
  info.SRB_Cmd = SC_GET_DISK_INFO;
  info.SRB_HaId = adapter;
  info.SRB_Target = target;
  info.SRB_Lun = lun;
  audio::SendASPI32Command(&info);
  if (info.SRB_Status != SS_COMP || info.SRB_Int13HDriveInfo >= 26) return {};
  return std::string(1, char('A' + info.SRB_Int13HDriveInfo));
}

void TSCSIDevice::ScanDrives() {
  driveList_.clear();
  if (!ASPIInitialized()) return;
  if (DoDebug) Debug(">>> " + ASPITransportName(), 1);
  const int count = AdapterCount();
  // Adapter ids fit in one byte, hence the limit of 255; a failed AdapterCount (-1) skips the
  // loop.
  for (int adapter = 0; adapter < count && adapter < 255; ++adapter) {
    if (DoDebug) {
      SRB_HAInquiry inquiry{};
      inquiry.SRB_Cmd = SC_HA_INQUIRY;
      inquiry.SRB_HaId = static_cast<uint8_t>(adapter);
      audio::SendASPI32Command(&inquiry);
      Debug(
          ">>> " + Field(inquiry.HA_ManagerId, 16) + " (" + Field(inquiry.HA_Identifier, 16) + ")",
          1);
    }
    for (uint8_t target = 0; target < 8; ++target) {
      for (uint8_t lun = 0; lun < 8; ++lun) {
        uint8_t reply[128] = {};
        if (!InquiryAt(static_cast<uint8_t>(adapter), target, lun, reply)) continue;
        // The peripheral device type is the low five bits of INQUIRY byte 0.
        const uint8_t type = reply[0] & 0x1F;
        if (type != 5 && type != 4) continue;
        std::string letter = DriveLetterOf(static_cast<uint8_t>(adapter), target, lun);
        // For example, "1:0:0,D: " followed by the 8-byte vendor, the 16-byte product and the
        // 4-byte revision; "?" stands in when no letter is known.
        std::string entry = std::to_string(adapter) + ":" + std::to_string(target) + ":" +
                            std::to_string(lun) + "," + (letter.empty() ? "?" : letter) + ": " +
                            Field(reply + 8, 8) + Field(reply + 16, 16) + Field(reply + 32, 4);
        if (type == 4) entry += " (not supported)";
        driveList_.push_back(entry);
      }
    }
  }
}

// Accepts a one-digit adapter ("1:2:0") or a two-digit one ("12:3:0"), with single-digit target
// and LUN; the id must be longer than 4 characters. Until the drive is confirmed, the address
// stays kNoDrive.
void TSCSIDevice::SetDevice(const std::string& deviceId) {
  deviceId_ = deviceId;
  adapter_ = target_ = lun_ = kNoDrive;
  auto digit = [&](size_t i, int& out) {
    if (i >= deviceId.size() || deviceId[i] < '0' || deviceId[i] > '9') return false;
    out = deviceId[i] - '0';
    return true;
  };
  int a = 0, a2 = 0, t = 0, l = 0;
  bool parsed = false;
  if (deviceId.size() > 4) {
    if (deviceId[1] == ':') {
      parsed = digit(0, a) && digit(2, t) && digit(4, l);
    } else if (deviceId[2] == ':') {
      parsed = digit(0, a) && digit(1, a2) && digit(3, t) && digit(5, l);
      a = a * 10 + a2;
    }
  }
  if (!parsed) {
    Debug(kInvalidDeviceText, 0);
    return;
  }
  adapter_ = static_cast<uint8_t>(a);
  target_ = static_cast<uint8_t>(t);
  lun_ = static_cast<uint8_t>(l);
  ReadCapabilities();
  // The drive is refused unless INQUIRY succeeds and reports type 5 or 4, and the address is reset
  // so that ExecuteSRB rejects later commands.
  if (!Inquiry() || ((inquiry_[0] & 0x1F) != 5 && (inquiry_[0] & 0x1F) != 4)) {
    adapter_ = target_ = lun_ = kNoDrive;
    Debug(kInvalidDeviceText, 0);
    return;
  }
  peripheralType_ = inquiry_[0] & 0x1F;
  std::string vendor = Field(inquiry_.data() + 8, 8);
  const std::string product = Field(inquiry_.data() + 16, 16);
  quirks_ = QuirksForDrive(vendor, product);
  // Quirks were already matched on the untrimmed vendor; only the displayed identification gets
  // blanks in place of a vendor shorter than 3 characters.
  if (TrimBlanks(vendor).size() < 3) vendor = "     ";
  identification_ = vendor + " " + product + " " + Field(inquiry_.data() + 32, 4);
  if (quirks_.underrunFree) capabilities_ |= kCapUnderrunFree;
  if (OnDeviceChange) OnDeviceChange(this);
  // Probe the write types the drive accepts: raw, session at once, track at once.
  const TWriteMethod saved = WriteMethod;
  // Each write method is set in turn before SetAudioWriteParameters is called, and the caller's
  // choice is restored afterwards.
  for (TWriteMethod m : {TWriteMethod::wmDAO, TWriteMethod::wmSAO, TWriteMethod::wmTAO}) {
    WriteMethod = m;
    SetAudioWriteParameters(UnderrunProtection, false, 0, false, true);
  }
  WriteMethod = saved;
}

int TSCSIDevice::ExecuteSRB(SRB& srb, uint32_t timeLimitMs) {
  // Returns 226 when there is no transport or no drive, and otherwise 1 whatever the drive
  // answered; callers read srb.SRB_Status for the outcome.
  if (!ASPIInitialized() || adapter_ == kNoDrive) return 226;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = adapter_;
  srb.SRB_Target = target_;
  srb.SRB_Lun = lun_;
  srb.SRB_SenseLen = 24;
  // Keeps the low five bits of CDB byte 1 and puts the LUN in the top three.
  srb.CDBByte[1] = static_cast<uint8_t>((srb.CDBByte[1] & 0x1F) | (lun_ << 5));
  // Every command is given at least 10 s.
  const uint32_t limit = timeLimitMs > 10000 ? timeLimitMs : 10000;
  device::SendAspiAndWait(&audio::SendASPI32Command, srb, limit);
  busy_ = false;
  // A request still pending after the wait is turned into an error with host status 9, so it takes
  // the error path below.
  if (srb.SRB_Status == SS_PENDING) {
    srb.SRB_Status = SS_ERR;
    srb.SRB_HaStat = 9;
  }
  // The sense data is copied for every result, then cleared again on success, so lastSense_ is
  // non-zero only after a failed command.
  std::memcpy(lastSense_.data(), srb.SenseArea, lastSense_.size());
  lastAnswer_ = device::TDriveAnswer::From(srb.SRB_Status, srb.SRB_HaStat, srb.SRB_TargStat, 0, srb.SenseArea);
  if (srb.SRB_Status != SS_PENDING && srb.SRB_Status != SS_COMP) {
    lastErrorText_ = device::AudioErrorText(srb, &busy_);
    if (device::AudioErrorLineWanted(srb)) {
      const char* name = device::KnownCommandName(srb.CDBByte[0]);
      Debug(device::FormatAudioErrorLine(srb, name ? name : "", lastErrorText_), 0);
    }
  } else {
    std::memset(lastSense_.data(), 0, lastSense_.size());
  }
  return 1;
}

bool TSCSIDevice::Run(const std::vector<uint8_t>& cdb, uint8_t flags, void* buffer, uint32_t length,
                      uint32_t timeLimitMs, bool acceptPending) {
  SRB srb{};
  srb.SRB_Flags = static_cast<uint8_t>(flags | SRB_EVENT_NOTIFY);
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
  // Copies at most 16 CDB bytes, the size of CDBByte.
  std::memcpy(srb.CDBByte, cdb.data(), cdb.size() < 16 ? cdb.size() : 16);
  if (ExecuteSRB(srb, timeLimitMs) != 1) return false;
  return srb.SRB_Status == SS_COMP || (acceptPending && srb.SRB_Status == SS_PENDING);
}

}  // namespace qmk::audio
