// One emulated MMC writer. Execute() takes a CDB and a data buffer the way a
// pass-through interface hands them to a real drive and answers with status,
// sense and the bytes transferred. State lives in a TDriveStore so that a
// burned disc survives restarts and several processes can share a drive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "vrecorder/drive_state.h"
#include "vrecorder/drive_store.h"
#include "vrecorder/scsi_bytes.h"
#include "vrecorder/sense.h"

namespace qmk::vrecorder {

enum class TDataDirection : uint8_t { kNone, kIn, kOut };

// The drive identity INQUIRY reports.
constexpr const char* kVendorId = "QUILLMRK";
constexpr const char* kProductId = "VIRTUAL RECORDER";
constexpr const char* kRevision = "1.00";

class TVirtualDrive {
 public:
  // Drive 0 is created with a blank DVD+R the first time it is used; other
  // drives exist once quillmark-vdrive (or the store) created them.
  TVirtualDrive(std::string folder, int index);

  TCommandResult Execute(const uint8_t* cdb, size_t cdbLength, TDataDirection direction,
                         uint8_t* data, size_t dataLength);

  int Index() const { return store_.Index(); }
  const std::string& Folder() const { return store_.Folder(); }
  // True when the drive exists (or is drive 0, which is created on demand).
  bool Available() const;

 private:
  struct TCmd {
    const uint8_t* cdb;
    size_t cdbLength;
    TDataDirection direction;
    uint8_t* data;
    size_t dataLength;
    TCommandResult result;
  };

  // Helpers shared by the command groups.
  void Fail(TCmd& c, const TSense& s);
  void Reply(TCmd& c, TReply& reply, size_t allocation);
  bool RequireMedium(TCmd& c);
  // The parameter list of an out command, checked against its length field.
  bool ParameterList(TCmd& c, size_t length, const uint8_t** list);
  TDisc& Disc();  // the disc writes go to (a shadow copy during test writes)
  const TDisc& ViewDisc() { return Disc(); }
  bool TestWrite() const { return (state_.page05[2] & 0x10) != 0; }
  uint8_t WriteType() const { return state_.page05[2] & 0x0F; }
  void MarkDirty() { dirty_ = true; }
  void MediumChanged();
  // The host set the immediate bit: the next `commands` commands see the
  // operation still running.
  void StartOperation(const TSense& sense, int commands);
  uint32_t CurrentWriteSpeed() const;
  uint32_t CurrentReadSpeed() const;
  uint32_t ClampWriteSpeed(uint32_t requested) const;
  uint32_t ClampReadSpeed(uint32_t requested) const;

  // Drive buffer: fills with written data and drains at the write speed.
  void DrainBuffer();
  void FillBuffer(size_t bytes);
  void FlushBuffer();

  // Command groups (one file each).
  void Dispatch(TCmd& c);
  // identity and unit control (drive_identity.cpp)
  void TestUnitReady(TCmd& c);
  void RequestSense(TCmd& c);
  void Inquiry(TCmd& c);
  void StartStopUnit(TCmd& c);
  void PreventAllow(TCmd& c);
  void GetConfiguration(TCmd& c);
  void GetEventStatus(TCmd& c);
  // mode pages (drive_mode_pages.cpp)
  void ModeSense10(TCmd& c);
  void ModeSelect10(TCmd& c);
  void BuildPage05(TReply& r, int pageControl);
  void BuildPage2A(TReply& r, int pageControl);
  // disc and track information (drive_disc_info.cpp)
  void ReadDiscInformation(TCmd& c);
  void ReadTrackInformation(TCmd& c);
  void ReadToc(TCmd& c);
  void ReadCapacity(TCmd& c);
  void ReadFormatCapacities(TCmd& c);
  void ReadDvdStructure(TCmd& c);
  // recording (drive_write.cpp)
  void Write(TCmd& c, int64_t lba, uint32_t blocks);
  void WriteDao(TCmd& c, int64_t lba, uint32_t blocks);
  void WriteOverwritable(TCmd& c, int64_t lba, uint32_t blocks);
  void SynchronizeCache(TCmd& c);
  void CloseTrackSession(TCmd& c);
  void ReserveTrack(TCmd& c);
  void SendCueSheet(TCmd& c);
  // erasing and formatting (drive_erase.cpp)
  void Blank(TCmd& c);
  void FormatUnit(TCmd& c);
  // reading (drive_read.cpp)
  void Read(TCmd& c, int64_t lba, uint32_t blocks);
  void ReadCd(TCmd& c);
  // speed, buffer and performance (drive_speed.cpp)
  void ReadBufferCapacity(TCmd& c);
  void SetCdSpeed(TCmd& c);
  void SetStreaming(TCmd& c);
  void GetPerformance(TCmd& c);
  void SendOpcInformation(TCmd& c);
  void SendDvdStructure(TCmd& c);
  // audio CD lead-in text and audio reads (drive_cdtext.cpp)
  void WriteLeadIn(TCmd& c, int64_t lba, uint32_t blocks);
  static void AppendCdText(TReply& r, const TDisc& d);
  // One audio sector as READ CD returns it: the drive's read offset and
  // damaged sectors applied.
  bool ReadAudioSector(const TDisc& d, int64_t sector, uint8_t* out);

  std::mutex mutex_;
  TDriveStore store_;
  TDriveState state_;
  bool loaded_ = false;
  bool dirty_ = false;
  uint64_t seenGeneration_ = 0;
  uint64_t mediaEventSeen_ = 0;  // generation and load state last reported as a media event
  TSense lastSense_;
  std::optional<TDisc> shadow_;  // the disc as a test write sees it
  double bufferFill_ = 0;        // bytes
  std::chrono::steady_clock::time_point bufferClock_{};
};

}  // namespace qmk::vrecorder
