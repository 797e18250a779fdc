// Reads the write queue of an audio burn (WAV data and silent gaps) into a
// cache of 27-frame blocks ahead of the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd/cue_sheet.h"

namespace qmk::audio {

constexpr uint32_t kCacheBlockArea = 65856;
constexpr uint32_t kCacheBlockBytes = 63504;  // 27 frames

struct TCacheBlock {
  std::vector<uint8_t> data;
  uint32_t length = 0;
  uint8_t kind = 0;
  uint8_t trackType = 0;
  uint32_t trackEnd = 0;
};

class TCueCacheThread {
 public:
  TCueCacheThread(uint64_t cacheSize, std::vector<TFilesQueEntry> queue, uint64_t leadBytes,
                  uint64_t totalBytes);
  ~TCueCacheThread();
  TCueCacheThread(const TCueCacheThread&) = delete;
  TCueCacheThread& operator=(const TCueCacheThread&) = delete;

  // The oldest block's length after copying it into `buffer` (at least
  // kCacheBlockBytes long); -1 when none is ready yet; 0 when all is handed over.
  int32_t GetBlock(uint8_t* buffer, uint8_t* trackType, uint8_t* kind, uint32_t* trackEnd);
  void StopCache() { stop_ = true; }
  void Join();

  bool Ready() const { return ready_; }
  bool Done() const { return done_; }
  int Slots() const { return slots_; }
  uint64_t BytesHeld() const { return bytesHeld_; }
  std::string ErrorText() const;
  void SetErrorText(const std::string& text);
  std::string CurrentFile() const;

 private:
  void Execute();
  bool Append(const uint8_t* bytes, uint32_t length);

  const std::vector<TFilesQueEntry> queue_;
  const int slots_;
  mutable std::mutex lock_;
  std::deque<std::unique_ptr<TCacheBlock>> blocks_;
  std::atomic<uint64_t> bytesHeld_{0};
  std::atomic<uint64_t> bytesToHand_{0};
  std::string currentFile_;
  std::string errorText_;
  std::atomic<bool> ready_{false}, done_{false}, stop_{false};
  std::thread thread_;
};

}  // namespace qmk::audio
