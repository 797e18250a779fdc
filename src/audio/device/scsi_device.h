// The audio engine's device component: drive scan and selection, MMC
// commands with per-command time limits, capabilities, disc type, the write
// parameters of an audio burn and the wait until a drive is ready.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device/audio_quirks.h"
#include "device/drive_answer_policy.h"
#include "quillmark/aspi.h"

namespace qmk::audio {

enum class TWriteMethod { wmDAO, wmSAO, wmTAO };

// Disc type codes of GetDiscType.
enum : uint8_t {
  kDiscNone = 0,
  kDiscCdRom = 1,
  kDiscCdR = 2,
  kDiscCdRw = 3,
  kDiscDvdRom = 4,
  kDiscDvdR = 5,
  kDiscDvdRam = 6,
  kDiscDvdRwRestricted = 8,
  kDiscDvdRwSequential = 9,
  kDiscDvdPlusRw = 10,
  kDiscDvdPlusR = 11,
  kDiscDvdPlusRDl = 12,
  kDiscDdcdRom = 13,
  kDiscDdcdR = 14,
  kDiscDdcdRw = 15,
};

// The name of a disc type in the burn's start message.
const char* DiscTypeName(uint8_t discType);

// Capability bits filled by ReadCapabilities.
enum : uint32_t {
  kCapCdRWrite = 0x400,
  kCapTestWrite = 0x1000,
  kCapUnderrunFree = 0x100000,
};

constexpr uint8_t kNoDrive = 254;
constexpr const char* kInvalidDeviceText = "INVALID DEVICE ID / NOT A CD OR DVD DRIVE";

class TSCSIDevice {
 public:
  using TDebugMessageEvent =
      std::function<void(TSCSIDevice* sender, const std::string& message, uint8_t mType)>;
  using TDeviceChangedEvent = std::function<void(TSCSIDevice* sender)>;

  TSCSIDevice();
  virtual ~TSCSIDevice() = default;
  TSCSIDevice(const TSCSIDevice&) = delete;
  TSCSIDevice& operator=(const TSCSIDevice&) = delete;

  // Initializes the process-wide transport and scans the drives.
  bool InitializeDevice(bool internal, const char* libraryPath);
  void ScanDrives();
  const std::vector<std::string>& DriveList() const { return driveList_; }
  void SetDevice(const std::string& deviceId);
  bool DeviceSelected() const { return adapter_ != kNoDrive; }
  uint8_t Adapter() const { return adapter_; }
  uint8_t Target() const { return target_; }
  uint8_t Lun() const { return lun_; }
  const std::string& Identification() const { return identification_; }

  // Sends one request; returns 1, or 226 without sending when no transport
  // or drive is there. The request's status tells the outcome.
  int ExecuteSRB(SRB& srb, uint32_t timeLimitMs);

  // Commands. Each returns true when the drive reported success.
  bool RewindUnit();
  bool RequestSense(uint8_t* buffer, uint8_t length);
  bool Inquiry();
  bool StartStopUnit(bool eject);
  bool PreventAllow(bool allow);
  bool Write10(int32_t lba, uint16_t blocks, uint8_t flags, uint32_t bytes, void* buffer);
  bool SynchronizeCache(uint32_t timeLimitMs, bool immediate);
  bool ReadTOC(uint8_t format, uint8_t track, bool msf, uint8_t length, uint8_t control,
               uint8_t* buffer);
  bool GetConfiguration(uint8_t requestType, uint8_t feature, uint8_t length, uint8_t* buffer);
  bool ReadDiscInformation(uint8_t length, uint8_t* buffer);
  bool ReadTrackInformation(uint32_t track);
  bool SendOPC();
  bool ModeSelect10(uint8_t* buffer, uint16_t length);
  bool ModeSense10(uint8_t page, bool defaults, uint16_t length, uint8_t* buffer);
  bool CloseTrackSession(bool track, bool immediate, bool special);
  // CLOSE TRACK for one track by its number.
  bool CloseTrack(uint16_t number, bool immediate);
  bool ReadBufferCapacity();
  bool SendCueSheet(const uint8_t* buffer, uint16_t length);
  bool SetCDSpeed(uint16_t readSpeed, uint16_t writeSpeed);
  bool TestUnitReady(uint32_t timeLimitMs);

  bool ReadCapabilities();
  uint8_t GetDiscType();
  bool IsErasable();
  bool SetAudioWriteParameters(bool underrunFree, bool leaveOpen, uint8_t sessionFormat,
                               bool copyBit, bool audio);
  bool SetDefaultWriteParameters();
  // Polls until the drive is ready, for at most `totalMs`; an abort raised
  // in `abort` ends the wait within a fraction of a second.
  bool WaitUntilReady(int32_t totalMs, int32_t stepMs, const std::atomic<bool>* abort = nullptr);

  // State read by the burn.
  uint32_t Capabilities() const { return capabilities_; }
  uint16_t DeviceMaxWriteSpeed() const { return maxWriteSpeed_; }
  uint16_t DeviceMaxReadSpeed() const { return maxReadSpeed_; }
  uint16_t CurrentWriteSpeed() const { return currentWriteSpeed_; }
  uint32_t DeviceBufferSize() const { return bufferSize_; }
  uint32_t DeviceFreeBufferSize() const { return freeBufferSize_; }
  void SetDeviceFreeBufferSize(uint32_t v) { freeBufferSize_ = v; }
  int32_t NextWritableAddress() const { return nextWritable_; }
  uint32_t TrackInfoFreeBlocks() const {
    return uint32_t(trackInfo_[16]) << 24 | uint32_t(trackInfo_[17]) << 16 |
           uint32_t(trackInfo_[18]) << 8 | trackInfo_[19];
  }
  uint16_t TrackInfoNumber() const {
    return static_cast<uint16_t>(trackInfo_[32] << 8 | trackInfo_[2]);
  }
  const std::string& LastErrorText() const { return lastErrorText_; }
  bool LastBusy() const { return busy_; }
  // The whole outcome of the last command, for the answer policy.
  const device::TDriveAnswer& LastAnswer() const { return lastAnswer_; }
  uint8_t LastAsc() const { return lastSense_[12]; }
  const TAudioQuirks& Quirks() const { return quirks_; }
  std::mutex& CriticalSection() { return criticalSection_; }

  // Options shared with the burning component.
  bool DoDebug = false;
  bool UnderrunProtection = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  TWriteMethod WriteMethod = TWriteMethod::wmTAO;
  uint16_t ReadSpeed = 0;
  bool PerformOPC = false;
  bool Erasing = false;

  TDebugMessageEvent OnDebugMessage;
  TDeviceChangedEvent OnDeviceChange;

 protected:
  void Debug(const std::string& message, uint8_t mType);
  std::atomic<uint16_t> writeSpeed_{0};

 private:
  bool Run(const std::vector<uint8_t>& cdb, uint8_t flags, void* buffer, uint32_t length,
           uint32_t timeLimitMs, bool acceptPending = false);
  bool InquiryAt(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t* reply);
  std::string DriveLetterOf(uint8_t adapter, uint8_t target, uint8_t lun);
  int AdapterCount();
  static int PageOffset(const uint8_t* reply, uint8_t page, std::initializer_list<int> offsets);

  uint8_t adapter_ = kNoDrive, target_ = kNoDrive, lun_ = kNoDrive;
  std::vector<std::string> driveList_;
  std::string deviceId_;
  uint8_t peripheralType_ = 127;
  std::string identification_;
  std::array<uint8_t, 128> inquiry_{};
  std::array<uint8_t, 64> capabilityPage_{};
  uint32_t capabilities_ = 0;
  uint16_t maxWriteSpeed_ = 0, maxReadSpeed_ = 0;
  // Refreshed by the writer thread, read by progress displays.
  std::atomic<uint16_t> currentWriteSpeed_{0};
  std::atomic<uint32_t> bufferSize_{0}, freeBufferSize_{0};
  std::array<uint8_t, 40> trackInfo_{};
  int32_t nextWritable_ = 0;
  std::array<uint8_t, 54> writePage_{};
  std::string lastErrorText_;
  bool busy_ = false;
  device::TDriveAnswer lastAnswer_;
  std::array<uint8_t, 32> lastSense_{};
  TAudioQuirks quirks_;
  std::mutex criticalSection_;
};

}  // namespace qmk::audio
