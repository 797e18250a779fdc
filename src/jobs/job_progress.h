// The progress of a running job as a snapshot: the job publishes copies, any
// thread reads a copy. Nothing here points into engine state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "jobs/job_host.h"

namespace qmk::jobs {

enum class TJobPhase : int {
  kIdle,
  kPreparing,    // disc checks, questions
  kHandingOver,  // the compilation goes to the engine
  kLayout,
  kDecoding,
  kWriting,
  kClosing,
  kVerifying,
  kErasing,
  kDone,
};

struct TJobProgress {
  TJobKind kind = TJobKind::kWriteData;
  TJobPhase phase = TJobPhase::kIdle;
  // Work done and to do, in `unit` bytes (2048 for data sectors, 1 for audio
  // bytes, 1 for percent steps of the decoder and the erase).
  uint64_t done = 0;
  uint64_t total = 0;
  uint32_t unit = 2048;
  int cachePercent = -1;        // the program's own buffer; -1 unknown
  int driveBufferPercent = -1;  // the drive's buffer; -1 unknown
  uint32_t speedKBs = 0;        // current transfer rate in KiB per second
  uint32_t maxSpeedKBs = 0;     // the drive's maximum for this kind of work
  double oneXKBs = 0;           // speed of 1X for the medium, 0 unknown
  std::string currentFile;      // file being read, decoded, verified or written
  uint32_t currentTrack = 0;    // audio writing: the number of the track being sent, 0 unknown
  uint32_t filesAdded = 0;      // counters while handing over
  uint32_t foldersAdded = 0;
  bool abortable = true;        // false while an erase runs on after an abort
};

// Thread-safe holder of the latest snapshot.
class TProgressBoard {
 public:
  void Publish(const TJobProgress& progress) {
    std::lock_guard<std::mutex> guard(mutex_);
    progress_ = progress;
  }
  template <typename F>
  void Update(F&& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    change(progress_);
  }
  TJobProgress Snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return progress_;
  }

 private:
  mutable std::mutex mutex_;
  TJobProgress progress_;
};

}  // namespace qmk::jobs
