// The data engine's device record: transport state, the table of found
// drives, the selected drive, and the MMC command vocabulary on top of
// ExecuteSRB. One record per data burning component; no locking, the
// component lets one job at a time use it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/aspi_library.h"
#include "device/command_log.h"
#include "device/command_names.h"
#include "device/drive_answer_policy.h"
#include "device/drive_claim.h"
#include "device/scsi_host.h"
#include "quillmark/aspi.h"

namespace qmk::engine {

#pragma pack(push, 1)
struct TDriveEntry {
  uint8_t letter = '?';
  uint8_t type = 0;
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  char description[128] = {};
};
#pragma pack(pop)
static_assert(sizeof(TDriveEntry) == 133);

// Medium type codes of GetMediumType.
enum TMediumType : uint8_t {
  kMediumNone = 0,
  kMediumCdRom = 1,
  kMediumCdR = 2,
  kMediumCdRw = 3,
  kMediumDvdRom = 4,
  kMediumDvdR = 5,
  kMediumDvdRam = 6,
  kMediumDvdRwRestricted = 8,
  kMediumDvdRwSequential = 9,
  kMediumDvdPlusRw = 10,
  kMediumDvdPlusR = 11,
  kMediumDvdPlusRDl = 12,
  kMediumBdRom = 13,
  kMediumBdRSequential = 14,
  kMediumBdRRandom = 15,
  kMediumBdRe = 16,
  kMediumHdDvdRom = 17,
  kMediumHdDvdR = 18,
  kMediumHdDvdRam = 19,
  kMediumDdCdRom = 20,
  kMediumDdCdR = 21,
  kMediumDdCdRw = 22,
};

// The medium type code of an MMC profile number (0 when not recognised).
uint8_t MediumTypeOfProfile(uint16_t profile);

// READ TRACK INFORMATION reply, numbers in host order.
struct TTrackInformation {
  uint8_t raw[38] = {};
  uint16_t dataLength = 0;
  uint32_t trackStart = 0;
  uint32_t nextWritableAddress = 0;
  uint32_t freeBlocks = 0;
  uint32_t fixedPacketSize = 0;
  uint32_t trackSize = 0;
  uint32_t lastRecordedAddress = 0;
  bool FixedPacket() const { return (raw[6] & 0x10) != 0; }
};

// Capability flags of the last ReadCapabilities.
struct TCapabilityFlags {
  bool cdRRead = false, cdRwRead = false, mode2FormRead = false, dvdRomRead = false;
  bool dvdRRead = false, dvdRamRead = false, dvdRwRead = false, dvdPlusRwRead = false;
  bool dvdPlusRRead = false, dvdPlusRDlRead = false;
  bool hdDvdRomRead = false, hdDvdRRead = false, hdDvdRamRead = false;
  bool bdRomRead = false, bdRRead = false, bdReRead = false;
  bool cdRWrite = false, cdRwWrite = false, testWrite = false, dvdRWrite = false;
  bool dvdRamWrite = false, dvdRwWrite = false, dvdPlusRwWrite = false, dvdPlusRWrite = false;
  bool dvdPlusRDlWrite = false, hdDvdRWrite = false, hdDvdRamWrite = false;
  bool bdRWrite = false, bdReWrite = false;
  bool underrunProtection = false;
};

class TSCSIDevice {
 public:
  static constexpr size_t kDataBufferSize = 131072;
  static constexpr int kDriveTableSize = 26;
  static constexpr uint8_t kNoAddress = 255;
  static constexpr size_t kConfigurationAreaSize = 128;
  // Raw CD frames per READ CD: 27 * 2352 bytes stay well inside the
  // transfer buffers of every transport.
  static constexpr uint32_t kCdFrameBytes = 2352;
  static constexpr uint32_t kMaxReadCdFrames = 27;

  // `host` is the Linux layer of the pass-through transport (the real system
  // when null). The record starts with CloseAfterCommand set, as the
  // component creates it.
  explicit TSCSIDevice(device::IScsiHost* host = nullptr);
  ~TSCSIDevice();
  TSCSIDevice(const TSCSIDevice&) = delete;
  TSCSIDevice& operator=(const TSCSIDevice&) = delete;

  // ---- transport and drive discovery ----
  // `aspiLibraryPath` and `logFilePath` may be null (none).
  bool InitializeDevices(bool useExternalAspi, const char* aspiLibraryPath,
                         const char* logFilePath);
  uint16_t GetDeviceCount() const { return driveCount_; }
  // The entry's description, or null when `index` is not below the count.
  const char* GetDeviceName(int index) const;
  const TDriveEntry* GetDriveEntry(int index) const;
  bool SelectDevice(int index);
  bool SelectDeviceByLetter(char letter);
  void CloseDevice();
  // What names the selected drive for a TDriveClaim.
  device::TDriveIdentity SelectedDriveIdentity() const;
  // Sends one execute request to the selected drive; returns the SRB status.
  uint8_t ExecuteSRB(SRB& srb);

  bool TransportReady() const { return transportReady_; }
  bool PassThroughMode() const { return passThrough_; }
  bool UsesExternalAspi() const { return useExternalAspi_; }
  bool CloseAfterCommand() const { return closeAfterCommand_; }
  void SetCloseAfterCommand(bool value) { closeAfterCommand_ = value; }
  int SelectedIndex() const { return selectedIndex_; }
  char CurrentLetter() const { return static_cast<char>(currentLetter_); }
  const char* Vendor() const { return vendor_; }
  const char* Product() const { return product_; }
  const uint8_t* SenseData() const { return sense_; }
  uint16_t LastSenseWord() const { return lastSenseWord_; }
  // Reads and clears the last sense word.
  uint16_t TakeLastSenseWord();
  bool DriveBusy() const { return driveBusy_; }
  // The whole outcome of the last command, for the answer policy.
  const device::TDriveAnswer& LastAnswer() const { return lastAnswer_; }
  int LastSystemError() const { return lastSystemError_; }
  // The last pass-through scan's drive node that exists but could not be
  // opened, with the reason ("/dev/sr0: Permission denied"); empty when none.
  const std::string& DriveOpenFailure() const { return driveOpenFailure_; }
  // What the user can do about that failure (join the node's group); empty when nothing.
  const std::string& DriveOpenAdvice() const { return driveOpenAdvice_; }
  uint8_t* DataBuffer() { return dataBuffer_.get(); }
  const device::TCommandNameTable& CommandNames() const { return commandNames_; }
  bool CommandLogOpen() const { return log_.IsOpen(); }

  // ---- single commands (true on SRB status 1 unless noted) ----
  bool TestUnitReady();
  bool RewindUnit();
  bool FormatUnit(uint8_t formatByte, const uint8_t* buffer, uint32_t length);  // also status 0
  bool Inquiry(uint8_t* buffer);                                                // 64 bytes
  bool LoadMedium(bool immediate);
  bool EjectMedium(bool immediate);
  bool AllowMediumRemoval();
  // Block count of the best descriptor; 0 when the command fails.
  uint32_t ReadFormatCapacities();
  // The most blocks any format the drive offers would make addressable (0
  // when it lists none): the room a formatted disc can still grow into.
  uint32_t MaxFormatBlocks();
  bool ReadSectors(uint32_t lba, uint16_t count, uint8_t* buffer);
  // READ CAPACITY: the number of readable blocks (last LBA + 1); 0 on failure.
  uint32_t ReadCapacityBlocks();
  // READ TOC: the start of the lead-out; 0 on failure.
  uint32_t TocLeadOut();
  bool WriteSectors(uint32_t lba, uint16_t count, uint32_t byteCount, const uint8_t* buffer);
  // READ CD of `count` sectors (at most kMaxReadCdFrames) from `lba`:
  // `sectorType` is the expected sector type (1 CD-DA, 2 mode 1, ...),
  // `fieldSelect` byte 9 of the CDB (0x10 user data), `length` the bytes the
  // reply fills (count * 2352 for audio). No sub-channel data. False without
  // a command when count or length is out of range.
  bool ReadCD(uint32_t lba, uint32_t count, uint8_t sectorType, uint8_t fieldSelect,
              uint8_t* buffer, uint32_t length);
  // READ CD of whole frames (any sector type, every field: 2352 bytes)
  // each followed by its formatted Q sub-channel (16 bytes): `buffer`
  // takes count * kCdFrameWithQBytes. At most kMaxReadCdFrames.
  static constexpr uint32_t kCdFrameWithQBytes = 2352 + 16;
  bool ReadCDFramesWithQ(uint32_t lba, uint32_t count, uint8_t* buffer);
  // READ TOC format 5: the CD-Text packs of the lead-in, 18 bytes each;
  // empty when the disc has none or the drive cannot tell.
  std::vector<uint8_t> ReadCdTextPacks();
  bool SynchronizeCache(bool immediate);  // also status 0
  bool ReadTOC(uint8_t format, uint8_t trackOrSession, uint8_t allocationLength, uint8_t* buffer,
               bool msf);
  bool GetConfiguration(uint8_t* buffer, uint16_t allocationLength, uint16_t startingFeature);
  bool ReadDiscInformation(uint8_t* buffer, uint16_t allocationLength);
  bool ReadTrackInformation(uint8_t track);
  // Where session `session` starts: READ TRACK INFORMATION by session
  // number, else the table of contents. False when neither tells it.
  // `size` (optional) receives the session's first track size when the drive tells it, else 0.
  bool FindSessionStart(uint8_t session, uint32_t* start, uint32_t* size = nullptr);
  bool ReserveTrack(uint32_t size);
  bool ModeSelect10(uint8_t* buffer, uint16_t parameterLength);
  bool ModeSense10(uint8_t* buffer, uint16_t allocationLength, bool defaults, uint8_t page);
  bool CloseTrackSession(bool immediate, uint8_t function, uint8_t b3, uint8_t b4,
                         uint8_t b5);                                    // also 0
  bool CloseTrackOrSession(bool track, bool immediate, uint8_t number);  // also 0
  bool ReadBufferCapacity();
  bool Blank(bool quick);  // also status 0
  bool SetStreaming(uint8_t* buffer, uint16_t length);
  bool SetCDSpeed(uint16_t readSpeed, uint16_t writeSpeed);
  bool SendDVDStructure(uint8_t format, uint8_t* buffer, uint16_t length);

  // ---- combined queries ----
  bool ReadCapabilities();
  int GetCapability(int code);
  bool IsWriter() const { return (capabilitiesPage_[3] & 0xFF) != 0; }
  // Whether the drive's capabilities include writing this medium type
  // (never true for read-only media).
  bool CanWriteMedium(uint8_t mediumType) const;
  // Whether the last ReadCapabilities got the capabilities page.
  bool CapabilitiesKnown() const { return capabilitiesKnown_; }
  bool HasVendorPage30();
  uint8_t GetMediumType();
  // The medium type of the last GetMediumType; the disc queries use it.
  uint8_t MediumType() const { return mediumType_; }
  bool SetWriteParameters(bool testWrite, bool underrunFree, uint8_t mediumType, bool leaveOpen);
  bool SetSpeeds(uint16_t readSpeed, uint16_t writeSpeed);
  uint16_t RequestedReadSpeed() const { return requestedReadSpeed_; }
  uint16_t RequestedWriteSpeed() const { return requestedWriteSpeed_; }
  // Performance descriptor: times in milliseconds, sizes in kilobytes.
  bool SetStreamingSpeed(uint32_t endLba, uint32_t readTimeMs, uint32_t writeTimeMs,
                         uint32_t writeSizeKb, uint32_t readSizeKb);
  // The DVD-R time stamp (format 0x0F) for a write that starts at `startTime` (UTC).
  bool SendDvdRTimeStamp(std::time_t startTime);
  int GetSessionCount();
  int GetLastTrackNumber();
  bool IsMediumErasable();
  bool IsDiscWritable();
  uint32_t GetFreeBlocks();
  uint32_t GetDiscCapacity();
  uint32_t GetLastVolumeSize();
  // Polls READ DISC INFORMATION through the answer policy until the drive is
  // ready. False only when the wait ran out or was aborted (the reason in
  // *text); an answer that is neither "not ready" nor "busy" ends the wait.
  bool WaitUntilReady(const device::TRetryLimits& limits, const std::atomic<bool>* abort,
                      std::string* text = nullptr);
  // Waits through the answer policy until TEST UNIT READY passes; a drive
  // that reports no disc gets its tray loaded once. False when no disc came
  // (*reason empty) or the drive failed, stayed busy or was never ready
  // (*reason says which).
  bool WaitForDisc(const device::TRetryLimits& limits, const std::atomic<bool>* abort, std::string* reason);

  // ---- getters ----
  uint16_t GetMaxReadSpeed();
  uint16_t GetMaxWriteSpeed();
  uint16_t GetCurrentReadSpeed() const { return currentReadSpeed_; }
  uint16_t GetCurrentWriteSpeed() const { return currentWriteSpeed_; }
  uint16_t GetReportedMaxWriteSpeed() const { return currentMaxWriteSpeed_; }
  uint16_t GetBufferSizeKb() const { return bufferSizeKb_; }
  // The drive buffer as the last READ BUFFER CAPACITY told it; the writer
  // thread updates it while windows read it, so both halves travel together.
  uint32_t GetBufferSize() const { return static_cast<uint32_t>(bufferState_.load() >> 32); }
  uint32_t GetBufferUsed() const;
  const uint8_t* CapabilitiesPage() const { return capabilitiesPage_; }
  const TCapabilityFlags& Capabilities() const { return caps_; }
  const uint8_t* DiscInformation() const { return discInfo_; }
  const TTrackInformation& TrackInformation() const { return trackInfo_; }
  const uint8_t* ConfigurationArea() const { return configuration_; }
  uint16_t CurrentProfile() const { return currentProfile_; }
  const uint8_t* WriteParametersPage() const { return writeParameters_; }

  bool TestWrite() const { return testWrite_; }
  void SetTestWrite(bool v) { testWrite_ = v; }
  bool BurnProof() const { return burnProof_; }
  void SetBurnProof(bool v) { burnProof_ = v; }
  bool FinalizeDisc() const { return finalizeDisc_; }
  void SetFinalizeDisc(bool v) { finalizeDisc_ = v; }
  bool Write10Option() const { return write10Option_; }

  // Fields kept here for the erase job and the component.
  bool eraseQuick = false;
  std::string lastErrorText;

  // ---- transfer statistics ----
  void ResetSpeedStatistics();
  uint32_t GetCurrentSpeed() const;  // bytes per second over the sample ring
  uint16_t ReadRate() const { return readRate_; }
  uint16_t WriteRate() const { return writeRate_; }
  uint8_t ReadTransfers() const { return readTransfers_; }
  uint16_t WriteTransfers() const { return writeTransfers_; }

  // Where GetCapability(72) creates the command log.
  static std::string DefaultCommandLogPath();

 private:
  struct TSample {
    uint64_t bytes = 0;
    uint64_t ticks = 0;
  };

  void ResetRecord();
  bool ScanPassThrough();
  bool ScanExternalAspi(const char* aspiLibraryPath);
  void RenumberReserveSlots();
  void WriteDescription(TDriveEntry& entry, const std::string& identification);
  char FindLetterOfAddress(uint8_t adapter, uint8_t target, uint8_t lun);
  int OpenDrive(char letter, int attempts);
  uint8_t SendPassThroughCommand(SRB& srb);
  // Builds a request and runs it through ExecuteSRB.
  uint8_t Run(const uint8_t* cdb, uint8_t cdbLength, uint8_t flags, const void* buffer,
              uint32_t length);
  bool LocateCapabilitiesPage(size_t* offset) const;
  void ClearTransferStatistics();
  void AddSample(uint64_t bytes, uint64_t ticks);

  device::IScsiHost* host_;
  std::unique_ptr<uint8_t[]> dataBuffer_;
  device::TCommandNameTable commandNames_;
  device::TCommandLog log_;
  device::TAspiLibrary aspiLibrary_;

  // transport
  int deviceHandle_ = -1;
  std::array<TDriveEntry, kDriveTableSize> drives_{};
  std::array<std::string, kDriveTableSize> identifications_{};
  uint8_t driveCount_ = 0;
  int foundDrives_ = 0;
  int reserveSlot_ = 25;
  uint8_t currentLetter_ = '?';
  uint8_t currentType_ = 0;
  bool useExternalAspi_ = false;
  bool transportReady_ = false;
  bool passThrough_ = false;
  bool closeAfterCommand_ = true;
  int lastSystemError_ = 0;
  std::string driveOpenFailure_;  // kept across transports: the run's answer to "why no drive"
  std::string driveOpenAdvice_;
  SendASPI32CommandFn sendAspiCommand_ = nullptr;
  int selectedIndex_ = -1;
  uint8_t selectedAdapter_ = kNoAddress, selectedTarget_ = kNoAddress, selectedLun_ = kNoAddress;
  char vendor_[9] = {};
  char product_[17] = {};
  uint8_t sense_[32] = {};
  uint16_t lastSenseWord_ = 0;
  bool driveBusy_ = false;
  device::TDriveAnswer lastAnswer_;

  // MMC
  uint8_t capabilitiesPage_[64] = {};
  bool capabilitiesKnown_ = false;
  uint16_t defaultMaxReadSpeed_ = 0, defaultMaxWriteSpeed_ = 0;
  // Read by progress displays while a job thread refreshes them.
  std::atomic<uint16_t> currentMaxReadSpeed_{0}, currentReadSpeed_{0}, currentMaxWriteSpeed_{0},
      currentWriteSpeed_{0}, bufferSizeKb_{0};
  TCapabilityFlags caps_;
  uint8_t configuration_[kConfigurationAreaSize] = {};
  uint16_t currentProfile_ = 0;
  uint8_t mediumType_ = 0;
  uint8_t discInfo_[64] = {};
  TTrackInformation trackInfo_;
  std::atomic<uint64_t> bufferState_{0};  // length << 32 | free
  uint8_t writeParameters_[72] = {};
  uint16_t requestedReadSpeed_ = 0, requestedWriteSpeed_ = 0;
  bool testWrite_ = false, burnProof_ = false, finalizeDisc_ = false, write10Option_ = false;

  // statistics
  uint64_t readStartTick_ = 0, readEndTick_ = 0, writeStartTick_ = 0, writeEndTick_ = 0;
  double readElapsedMs_ = 0, readBytes_ = 0, writeElapsedMs_ = 0, writeBytes_ = 0;
  uint16_t readRate_ = 0, writeRate_ = 0;
  uint8_t readTransfers_ = 0;
  uint16_t writeTransfers_ = 0;
  mutable std::mutex samplesLock_;  // the writer adds, displays sum
  std::array<TSample, 64> samples_{};
  int sampleIndex_ = 0;
  double tickLengthMs_ = 0;
};

}  // namespace qmk::engine
