// The audio burning component: the track list, the cue sheet and the start
// of a burn, on top of the audio engine's device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_cache_thread.h"
#include "audio/cd/cue_sheet.h"
#include "audio/cd/track_list.h"
#include "audio/device/scsi_device.h"

namespace qmk::audio {

class TThreadedWrite;

class TCueBurner : public TSCSIDevice {
 public:
  using TWriteDoneEvent = std::function<void(TCueBurner* sender, const std::string& error)>;

  TCueBurner();
  ~TCueBurner() override;

  bool ASPIInitialized() const;
  void SetWriteSpeed(uint16_t speed);
  uint16_t WriteSpeed() const { return writeSpeed_; }
  static const char* Version() { return "1.20.0"; }
  void SetCacheSize(uint64_t bytes);
  uint64_t CacheSize() const { return cacheSize_; }

  std::string CDTitle, CDSongWriter, CDPerformer, CDCatalog;
  // CD-Text for the lead-in (BuildCdTextPacks); written by disc-at-once
  // burns only, since track at once leaves the lead-in to the drive.
  std::vector<TCdTextPack> CdTextPacks;
  TWriteDoneEvent OnWriteDone;

  bool ClearTracks();
  bool AddTrackFile(const std::string& fileName, int fileType);
  void AddTrack(uint8_t trackType);
  bool AddIndex(uint32_t minute, uint32_t second, uint32_t frame);
  bool AddIndexFrames(uint32_t position);
  void SetPregap(uint32_t frames);
  bool CanBurn();
  bool Burn();
  // Asks the running burn of this burner to stop; safe from any thread.
  void Abort();
  bool AbortRequested() const { return abort_.load(); }
  const std::atomic<bool>* AbortFlag() const { return &abort_; }

  // How long the writer retries a busy drive and waits for a closing one
  // (tests shorten them).
  device::TRetryLimits RetryLimits{100, 1000, 120000, 240000};
  int CacheFillPercent() const;

  const std::vector<TFiles>& Files() const { return files_; }
  const TCueBuild& Cue() const { return cue_; }
  uint64_t TotalBytes() const { return cue_.totalBytes; }
  uint64_t BytesSent() const { return bytesSent_; }
  std::string CurrentFileName() const;
  // Waits for the writer of the last burn to end (after OnWriteDone).
  void WaitForBurn();

 private:
  friend class TThreadedWrite;
  void SetCurrentFileName(const std::string& name);

  uint64_t cacheSize_ = 2097152;
  std::vector<TFiles> files_;
  TTrack* CurrentTrack();
  uint32_t lastIndexPosition_ = 0;
  TCueBuild cue_;
  std::atomic<uint64_t> bytesSent_{0};
  std::atomic<bool> abort_{false};
  mutable std::mutex nameLock_;
  std::string currentFileName_;
  std::unique_ptr<TCueCacheThread> cache_;
  std::unique_ptr<TThreadedWrite> writer_;
};

}  // namespace qmk::audio
