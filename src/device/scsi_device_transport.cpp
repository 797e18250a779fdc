// Transport half of the data engine's device record: drive discovery over the
// pass-through layer or an external ASPI library, drive selection and the
// single path (ExecuteSRB) by which every command reaches a drive.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/scsi_device.h"
#include "device/sg_io_request.h"
#include "platform/device_access.h"

namespace qmk::engine {

namespace {

// Every scan, selection and command works through one shared record: the host interface, the
// single open handle, the zeroed data buffer and the drive table. InitializeDevices must run
// first, because it resets that record and fills the table, and SelectDevice then copies one
// entry's address and letter into the selection that ExecuteSRB requires. The pass-through scan
// puts drives that report an address at the low end of the table and drives without one from slot
// 25 downward, then packs them together. The ASPI scan walks adapter, target and LUN and looks up
// letters afterwards.
constexpr uint8_t kInquiryCdb[6] = {0x12, 0x00, 0x00, 0x00, 0x40, 0x00};
constexpr uint8_t kSenseLength = 24;

std::string FixedText(const uint8_t* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Vendor, product and revision of an INQUIRY reply after the control
// characters of bytes 8-47 became blanks.
std::string IdentificationOf(uint8_t* reply) {
  // The buffer is changed in place, so the caller's reply afterwards shows blanks where control
  // characters were.
  for (int i = 8; i < 48; ++i) {
    if (reply[i] < 0x20) reply[i] = ' ';
  }
  // Fields are taken at fixed offsets (8 bytes from 8, 16 from 16, 4 from 32) and each is followed
  // by a blank, so the text always ends in a space.
  return FixedText(reply + 8, 8) + " " + FixedText(reply + 16, 16) + " " +
         FixedText(reply + 32, 4) + " ";
}

// What a drive whose INQUIRY failed shows in place of its identification.
constexpr const char* kNoIdentification = "(no identification) ";

}  // namespace

TSCSIDevice::TSCSIDevice(device::IScsiHost* host)
    : host_(host ? host : &device::SystemScsiHost()), dataBuffer_(new uint8_t[kDataBufferSize]()) {
  ResetSpeedStatistics();
}

TSCSIDevice::~TSCSIDevice() {
  CloseDevice();
}

void TSCSIDevice::ResetRecord() {
  if (deviceHandle_ >= 0) host_->Close(deviceHandle_);
  deviceHandle_ = -1;
  log_.Close();
  std::memset(dataBuffer_.get(), 0, kDataBufferSize);
  drives_.fill(TDriveEntry{});
  for (auto& d : drives_) d.letter = 0;
  for (auto& id : identifications_) id.clear();
  driveCount_ = 0;
  foundDrives_ = 0;
  // Slot 25 is the top of the table; drives without an address are placed from there downward
  // during the pass-through scan.
  reserveSlot_ = 25;
  currentLetter_ = '?';
  currentType_ = 0;
  useExternalAspi_ = transportReady_ = passThrough_ = closeAfterCommand_ = false;
  lastSystemError_ = 0;
  sendAspiCommand_ = nullptr;
  selectedIndex_ = -1;
  selectedAdapter_ = selectedTarget_ = selectedLun_ = kNoAddress;
  std::memset(vendor_, 0, sizeof vendor_);
  std::memset(product_, 0, sizeof product_);
  std::memset(sense_, 0, sizeof sense_);
  lastSenseWord_ = 0;
  driveBusy_ = false;
  lastAnswer_ = device::TDriveAnswer{};
  std::memset(capabilitiesPage_, 0, sizeof capabilitiesPage_);
  capabilitiesKnown_ = false;
  defaultMaxReadSpeed_ = defaultMaxWriteSpeed_ = 0;
  currentMaxReadSpeed_ = currentReadSpeed_ = currentMaxWriteSpeed_ = currentWriteSpeed_ =
      bufferSizeKb_ = 0;
  caps_ = TCapabilityFlags{};
  std::memset(configuration_, 0, sizeof configuration_);
  currentProfile_ = 0;
  mediumType_ = 0;
  std::memset(discInfo_, 0, sizeof discInfo_);
  trackInfo_ = TTrackInformation{};
  bufferState_ = 0;
  std::memset(writeParameters_, 0, sizeof writeParameters_);
  requestedReadSpeed_ = requestedWriteSpeed_ = 0;
  testWrite_ = write10Option_ = false;  // BurnProof and FinalizeDisc survive
  eraseQuick = false;
  lastErrorText.clear();
  ClearTransferStatistics();
  readRate_ = writeRate_ = 0;
  readTransfers_ = 0;
  writeTransfers_ = 0;
  ResetSpeedStatistics();
}

bool TSCSIDevice::InitializeDevices(bool useExternalAspi, const char* aspiLibraryPath,
                                    const char* logFilePath) {
  // Resetting first means a repeated call rescans from an empty table and a closed handle.
  ResetRecord();
  // The log is opened before the scans so that their per-drive lines are recorded.
  if (logFilePath) log_.Open(logFilePath);
  device::FillCommandNameTable(commandNames_, false);
  useExternalAspi_ = useExternalAspi;
  // The ASPI scan runs when it was requested or when the pass-through scan found no drive; it
  // fills the table from index 0.
  if (!useExternalAspi && ScanPassThrough()) return true;
  driveCount_ = 0;
  return ScanExternalAspi(aspiLibraryPath);
}

int TSCSIDevice::OpenDrive(char letter, int attempts) {
  static constexpr device::TOpenMode kModes[] = {
      device::TOpenMode::kReadWrite, device::TOpenMode::kRead, device::TOpenMode::kReadPlain};
  // Modes are tried in the order read-write, read, plain read, and attempts caps how many are
  // tried; each failure stores and logs its system error.
  for (int i = 0; i < attempts && i < 3; ++i) {
    int error = 0;
    const int fd = host_->Open(letter, kModes[i], &error);
    if (fd >= 0) return fd;
    lastSystemError_ = error;
    log_.Write("System Error Code: " + std::to_string(error) + "\r\n");
  }
  return -1;
}

void TSCSIDevice::WriteDescription(TDriveEntry& entry, const std::string& identification) {
  std::snprintf(entry.description, sizeof entry.description, "%d:%d:%d,%c: %s", entry.adapter,
                entry.target, entry.lun, static_cast<char>(entry.letter), identification.c_str());
}

bool TSCSIDevice::ScanPassThrough() {
  driveOpenFailure_.clear();
  driveOpenAdvice_.clear();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const int type = host_->GetDriveType(letter);
    if (type != device::kDriveCdRom) {
      log_.Write(std::string(1, letter) + ": ( " + std::to_string(type) + ")\r\n");
      continue;
    }
    const int fd = OpenDrive(letter, 3);
    if (fd < 0) {
      // Only the first failed node is kept, together with access advice for it.
      if (driveOpenFailure_.empty()) {
        const std::string node = device::DriveNodePath(letter);
        driveOpenFailure_ = node + ": " + std::strerror(lastSystemError_);
        driveOpenAdvice_ = platform::DeviceAccessAdvice(node, lastSystemError_);
      }
      continue;
    }
    int slot;
    device::TScsiAddress address;
    if (host_->GetAddress(fd, &address)) {
      // Addressed drives grow up from 0 and unaddressed ones grow down from reserveSlot_, so a
      // drive is dropped once the two ends would cross.
      if (driveCount_ > reserveSlot_) {
        host_->Close(fd);
        continue;
      }
      slot = driveCount_++;
    } else {
      if (reserveSlot_ < driveCount_) {
        host_->Close(fd);
        continue;
      }
      slot = reserveSlot_--;
      // An unaddressed drive gets a cleared address here; RenumberReserveSlots later gives it an
      // adapter number.
      address = device::TScsiAddress{};
    }
    TDriveEntry& entry = drives_[slot];
    entry.letter = static_cast<uint8_t>(letter);
    entry.type = device::kDriveCdRom;
    entry.adapter = address.adapter;
    entry.target = address.target;
    entry.lun = address.lun;
    ++foundDrives_;

    // SendPassThroughCommand opens by currentLetter_ and sends on deviceHandle_, so both have to
    // point at this drive before the query is sent.
    currentLetter_ = static_cast<uint8_t>(letter);
    deviceHandle_ = fd;
    SRB srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_BufLen = 64;
    srb.SRB_BufPointer = dataBuffer_.get();
    srb.SRB_CDBLen = 6;
    srb.SRB_SenseLen = kSenseLength;
    std::memcpy(srb.CDBByte, kInquiryCdb, sizeof kInquiryCdb);
    std::memset(dataBuffer_.get(), 0, 64);
    const uint8_t status = SendPassThroughCommand(srb);
    log_.Write(std::string(1, letter) + ": " + std::to_string(entry.type) + " - ( ");
    // The reply is trusted only when the command completed and its byte 0 equals kDriveCdRom; any
    // other answer still keeps the drive, with a placeholder text.
    if (status == SS_COMP && dataBuffer_[0] == device::kDriveCdRom) {
      identifications_[slot] = IdentificationOf(dataBuffer_.get());
    } else {
      identifications_[slot] = kNoIdentification;
    }
    WriteDescription(entry, identifications_[slot]);
    log_.Write(entry.description);
    // The handle is closed so the next letter starts with no open device; currentLetter_ is left
    // at this letter.
    if (deviceHandle_ >= 0) host_->Close(deviceHandle_);
    deviceHandle_ = -1;
    log_.Write(")\r\n");
  }
  // False here makes InitializeDevices fall back to the external library.
  if (foundDrives_ == 0) return false;
  transportReady_ = true;
  passThrough_ = true;
  RenumberReserveSlots();
  return true;
}

void TSCSIDevice::RenumberReserveSlots() {
  // A value of 25 means no unaddressed drive was stored.
  if (reserveSlot_ >= 25) return;
  int highest = 0;
  // Example: two addressed drives on adapters 0 and 1, and reserveSlot_ at 23. Here highest is 1,
  // so slot 25 gets adapter 2 and slot 24 gets adapter 3.
  for (int i = 0; i < driveCount_; ++i) highest = std::max<int>(highest, drives_[i].adapter);
  int next = highest + 1;
  for (int slot = 25; slot > reserveSlot_; --slot) {
    drives_[slot].adapter = static_cast<uint8_t>(next++);
    WriteDescription(drives_[slot], identifications_[slot]);
  }
  // The second pass moves each reserve entry to the next free low index: slot 25 to 2 and slot 24
  // to 3 in that example, giving driveCount_ 4.
  for (int slot = 25; slot > reserveSlot_; --slot) {
    const int to = driveCount_++;
    // When the two ends already meet, the entry is in place and is neither copied nor cleared.
    if (to == slot) continue;
    drives_[to] = drives_[slot];
    identifications_[to] = identifications_[slot];
    drives_[slot] = TDriveEntry{};
    identifications_[slot].clear();
  }
  reserveSlot_ = 25;
}

// Each CD node is opened (read-write, then read) and queried for its address; '?' means no node
// matched.
char TSCSIDevice::FindLetterOfAddress(uint8_t adapter, uint8_t target, uint8_t lun) {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (host_->GetDriveType(letter) != device::kDriveCdRom) continue;
    int error = 0;
    int fd = host_->Open(letter, device::TOpenMode::kReadWrite, &error);
    if (fd < 0) fd = host_->Open(letter, device::TOpenMode::kRead, &error);
    if (fd < 0) continue;
    device::TScsiAddress address;
    const bool known = host_->GetAddress(fd, &address);
    host_->Close(fd);
    if (known && address.adapter == adapter && address.target == target && address.lun == lun)
      return letter;
  }
  return '?';
}

bool TSCSIDevice::ScanExternalAspi(const char* aspiLibraryPath) {
  const std::string path = aspiLibraryPath ? aspiLibraryPath : device::kDefaultAspiLibraryName;
  if (!aspiLibrary_.Load(path) || !aspiLibrary_.Complete()) return false;
  // A library that reports zero support is treated as unusable.
  if (aspiLibrary_.SupportInfo()() == 0) return false;
  sendAspiCommand_ = aspiLibrary_.SendCommand();
  transportReady_ = true;

  // One zeroed object serves both the adapter query and the disk-info query; it is reset before
  // each reuse.
  union {
    SRB srb;
    SRB_HAInquiry inquiry;
    SRB_GetDiskInfo diskInfo;
  } request{};
  request.inquiry.SRB_Cmd = SC_HA_INQUIRY;
  request.inquiry.SRB_HaId = 0;
  sendAspiCommand_(&request);
  int adapters = request.inquiry.HA_Count;
  // When the adapter count reads 0, seven adapters are probed.
  if (adapters == 0) adapters = 7;

  for (int adapter = 0; adapter < adapters; ++adapter) {
    for (int target = 0; target < 8; ++target) {
      for (int lun = 0; lun < 7; ++lun) {
        // A full table ends the scan early, but as a success.
        if (driveCount_ >= kDriveTableSize) return true;
        SRB srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = static_cast<uint8_t>(adapter);
        srb.SRB_Target = static_cast<uint8_t>(target);
        srb.SRB_Lun = static_cast<uint8_t>(lun);
        srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
        srb.SRB_BufLen = 64;
        srb.SRB_BufPointer = dataBuffer_.get();
        srb.SRB_CDBLen = 6;
        srb.SRB_SenseLen = kSenseLength;
        std::memcpy(srb.CDBByte, kInquiryCdb, sizeof kInquiryCdb);
        std::memset(dataBuffer_.get(), 0, 64);
        device::SendAspiAndWait(sendAspiCommand_, srb, device::kDataEngineTimeoutSeconds * 1000u);
        if (srb.SRB_Status != SS_COMP || dataBuffer_[0] != device::kDriveCdRom) continue;
        const int slot = driveCount_;
        identifications_[slot] = IdentificationOf(dataBuffer_.get());
        TDriveEntry& entry = drives_[slot];
        entry.adapter = static_cast<uint8_t>(adapter);
        entry.target = static_cast<uint8_t>(target);
        entry.lun = static_cast<uint8_t>(lun);
        entry.type = dataBuffer_[0];
        // The letter found by address matching is only a first guess; the disk-info answer below
        // replaces it when usable, e.g. drive number 3 gives 'D'.
        entry.letter =
            static_cast<uint8_t>(FindLetterOfAddress(entry.adapter, entry.target, entry.lun));
        request = {};
        request.diskInfo.SRB_Cmd = SC_GET_DISK_INFO;
        request.diskInfo.SRB_HaId = entry.adapter;
        request.diskInfo.SRB_Target = entry.target;
        request.diskInfo.SRB_Lun = entry.lun;
        // Drive numbers past Z: are ignored rather than turned into non-letters.
        if (sendAspiCommand_(&request) == SS_COMP && request.diskInfo.SRB_Int13HDriveInfo < 26) {
          entry.letter = static_cast<uint8_t>('A' + request.diskInfo.SRB_Int13HDriveInfo);
        }
        WriteDescription(entry, identifications_[slot]);
        ++driveCount_;
      }
    }
  }
  // Success means only that the library answered; the table may hold no drive.
  return true;
}

const char* TSCSIDevice::GetDeviceName(int index) const {
  // Indices outside 0..driveCount_-1 return nullptr.
  if (index < 0 || index >= driveCount_) return nullptr;
  return drives_[index].description;
}

const TDriveEntry* TSCSIDevice::GetDriveEntry(int index) const {
  if (index < 0 || index >= driveCount_) return nullptr;
  return &drives_[index];
}

bool TSCSIDevice::SelectDevice(int index) {
  // The selection is cleared before the index is checked, so a bad index leaves nothing selected;
  // currentType_ 255 marks that state.
  selectedAdapter_ = selectedTarget_ = selectedLun_ = kNoAddress;
  currentLetter_ = '?';
  currentType_ = 255;
  selectedIndex_ = -1;
  ClearTransferStatistics();
  if (index < 0 || index >= driveCount_) return false;
  selectedIndex_ = index;
  const TDriveEntry& entry = drives_[index];
  selectedAdapter_ = entry.adapter;
  selectedTarget_ = entry.target;
  selectedLun_ = entry.lun;
  currentLetter_ = entry.letter;
  currentType_ = entry.type;
  // Closing drops the previous drive's handle, so the next pass-through command reopens using the
  // new letter.
  if (deviceHandle_ >= 0) host_->Close(deviceHandle_);
  deviceHandle_ = -1;
  uint8_t work[256] = {};
  // Capabilities are read even when the query fails, but the call then reports failure and vendor_
  // and product_ are not updated.
  if (!Inquiry(work)) {
    ReadCapabilities();
    return false;
  }
  std::memcpy(vendor_, work + 8, 8);
  vendor_[8] = 0;
  std::memcpy(product_, work + 16, 16);
  product_[16] = 0;
  ReadCapabilities();
  return true;
}

bool TSCSIDevice::SelectDeviceByLetter(char letter) {
  if (driveCount_ == 0 || letter == 0) return false;
  bool result = false;
  for (int i = 0; i < driveCount_; ++i) {
    // Every entry is checked, so when several share the letter the result of the last match is
    // returned.
    if (drives_[i].letter == static_cast<uint8_t>(letter)) result = SelectDevice(i);
  }
  return result;
}

device::TDriveIdentity TSCSIDevice::SelectedDriveIdentity() const {
  device::TDriveIdentity identity;
  // Without a selection the identity stays default-constructed.
  if (selectedIndex_ < 0) return identity;
  const std::string address = std::to_string(selectedAdapter_) + "." + std::to_string(selectedTarget_) + "." +
                              std::to_string(selectedLun_);
  if (passThrough_) {
    identity.node = device::DriveNodePath(static_cast<char>(currentLetter_));
    identity.lockPath = device::DriveLockPathFor(identity.node);
  } else {
    identity.lockPath = aspiLibrary_.DriveLockPath(selectedAdapter_, selectedTarget_, selectedLun_);
    // Fallback example: adapter 1, target 0, LUN 0 gives a lock path built from the library path
    // plus "-1.0.0".
    if (identity.lockPath.empty()) identity.lockPath = device::DriveLockPathFor(aspiLibrary_.Path() + "-" + address);
  }
  return identity;
}

void TSCSIDevice::CloseDevice() {
  log_.Close();
  if (deviceHandle_ >= 0) host_->Close(deviceHandle_);
  deviceHandle_ = -1;
}

uint16_t TSCSIDevice::TakeLastSenseWord() {
  // Reading clears the word, so each sense word is handed out once.
  const uint16_t word = lastSenseWord_;
  lastSenseWord_ = 0;
  return word;
}

uint8_t TSCSIDevice::SendPassThroughCommand(SRB& srb) {
  // The handle is opened lazily by currentLetter_, first read-write and then read-only; failure
  // sets SS_ERR and keeps the system error.
  if (deviceHandle_ < 0) {
    int error = 0;
    deviceHandle_ =
        host_->Open(static_cast<char>(currentLetter_), device::TOpenMode::kReadWrite, &error);
    if (deviceHandle_ < 0) {
      deviceHandle_ =
          host_->Open(static_cast<char>(currentLetter_), device::TOpenMode::kRead, &error);
    }
    if (deviceHandle_ < 0) {
      lastSystemError_ = error;
      srb.SRB_Status = SS_ERR;
      return srb.SRB_Status;
    }
  }
  const uint8_t status =
      device::SendPassThrough(*host_, deviceHandle_, srb, device::kDataEngineTimeoutSeconds,
                              kSenseLength, &lastSystemError_);
  // With closeAfterCommand_ set, every command opens and closes the node itself.
  if (closeAfterCommand_ && deviceHandle_ >= 0) {
    host_->Close(deviceHandle_);
    deviceHandle_ = -1;
  }
  return status;
}

uint8_t TSCSIDevice::ExecuteSRB(SRB& srb) {
  // Only the adapter and target are checked for a selection; the LUN is used as stored.
  if (!transportReady_ || selectedAdapter_ == kNoAddress || selectedTarget_ == kNoAddress) {
    srb.SRB_Status = SS_ERR;
    return SS_ERR;
  }
  // Address, sense length and command code are always overwritten, so callers need only fill the
  // CDB, flags and buffer.
  srb.SRB_HaId = selectedAdapter_;
  srb.SRB_Target = selectedTarget_;
  srb.SRB_Lun = selectedLun_;
  srb.SRB_SenseLen = kSenseLength;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  // With the option on, any CDB whose first byte is 0x2A has bytes 2 and 3 zeroed before sending.
  if (write10Option_ && srb.CDBByte[0] == 0x2A) {
    srb.CDBByte[2] = 0;
    srb.CDBByte[3] = 0;
  }
  uint32_t result;
  if (passThrough_) {
    result = SendPassThroughCommand(srb);
  } else {
    result = device::SendAspiAndWait(sendAspiCommand_, srb, device::kDataEngineTimeoutSeconds * 1000u);
  }
  if (log_.IsOpen()) {
    log_.Write(device::FormatDataCommandLogLine(
        srb, srb.CDBByte[0] < 255 ? commandNames_[srb.CDBByte[0]] : std::string(),
        device::LogClockNow(), passThrough_, lastSystemError_));
  }
  // Busy is set only for a finished failure whose target status is BUSY; pending and completed
  // requests never count.
  driveBusy_ = result != SS_PENDING && result != SS_COMP && srb.SRB_TargStat == STATUS_BUSY;
  std::memcpy(sense_, srb.SenseArea, sizeof sense_);
  lastAnswer_ = device::TDriveAnswer::From(srb.SRB_Status, srb.SRB_HaStat, srb.SRB_TargStat,
                                           passThrough_ && srb.SRB_Status != SS_COMP ? lastSystemError_ : 0,
                                           srb.SenseArea);
  // The word is replaced only when sense byte 12 is nonzero, e.g. bytes 0x24 and 0x00 give 0x2400;
  // otherwise the earlier word remains.
  if (sense_[12] != 0) lastSenseWord_ = static_cast<uint16_t>(sense_[12] * 256 + sense_[13]);
  return srb.SRB_Status;
}

uint8_t TSCSIDevice::Run(const uint8_t* cdb, uint8_t cdbLength, uint8_t flags, const void* buffer,
                         uint32_t length) {
  SRB srb{};
  srb.SRB_Flags = flags;
  srb.SRB_CDBLen = cdbLength;
  // CDB bytes beyond the SRB's array are dropped.
  std::memcpy(srb.CDBByte, cdb, std::min<size_t>(cdbLength, sizeof srb.CDBByte));
  // A null buffer forces a length of 0, whatever was passed.
  srb.SRB_BufLen = buffer ? length : 0;
  srb.SRB_BufPointer = const_cast<void*>(buffer);
  return ExecuteSRB(srb);
}

}  // namespace qmk::engine
