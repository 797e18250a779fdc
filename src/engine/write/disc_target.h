// Writes the stream to the disc in the selected drive: the drive's opening
// sequence, WRITE (10) of each block with the retries drives need, the copy
// of the first block to LBA 0 on media grown in place, and the closing
// sequence each medium needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "engine/write/write_job.h"

namespace qmk::engine {

// How long the retries wait; tests shorten them.
struct TRetryTiming {
  int busyMs = 200;        // first-block writes: busy or not ready
  int resetMs = 1200;      // first-block writes: unit attention after a reset
  int writeRetryMs = 100;  // block writes
  int notReadyPollMs = 5000;
  int busyDeadlineMs = 120000;    // a drive busy this long fails the job
  int readyDeadlineMs = 1800000;  // formatting, closing or blanking this long fails it

  // The answer policy's limits with `pauseMs` between retries.
  device::TRetryLimits Limits(int pauseMs) const {
    return {pauseMs, notReadyPollMs, busyDeadlineMs, readyDeadlineMs};
  }
};


class TDiscWriteTarget : public IWriteTarget {
 public:
  TDiscWriteTarget(TImageBuilder& b, TSCSIDevice& device, bool imageToDisc, uint8_t mediumType,
                   TRetryTiming timing = {});

  bool Open() override;
  bool Write(const uint8_t* data, uint32_t length) override;
  bool Close(bool failed) override;

 private:
  // Sends through `send` until it succeeds, the answer policy gives up or
  // the job is aborted; the reason is kept for the job's error.
  bool SendUntilDone(const std::function<bool()>& send, int pauseMs);
  uint8_t Asc() const { return device_.SenseData()[12]; }
  uint8_t Ascq() const { return device_.SenseData()[13]; }
  bool WriteFirstBlockAtZero(const uint8_t* data, uint32_t length);
  bool WriteWithRetries(uint32_t lba, const uint8_t* data, uint32_t length);
  // Formats a blank overwritable disc that refused the first write, and retries.
  bool FormatAndRetry(uint32_t lba, const uint8_t* data, uint32_t length);
  // One block at `lba`, formatting a blank disc first when it needs that.
  bool WriteBlock(uint32_t lba, const uint8_t* data, uint32_t length);
  // The held-back first block: at the volume's start, then its copy at LBA 0.
  bool WriteHeldBlock();
  void RecordFailure();
  // Waits while the drive reports "not ready"; false when it ran out or was aborted.
  bool WaitWhileNotReady();

  TImageBuilder& b_;
  TSCSIDevice& device_;
  bool imageToDisc_;
  uint8_t medium_;
  TRetryTiming timing_;
  uint32_t writeLba_ = 0;
  int sessionCount_ = 0;
  int bufferCountdown_ = 2;
  bool bufferReads_ = true;
  bool firstBlock_ = true;
  bool formattedOnce_ = false;
  bool anyWritten_ = false;
  std::vector<uint8_t> heldBlock_;  // the first block, written when all others are
  std::string failureText_;  // why the last send failed, for the job's error
};

// The preparation before a disc write: formats DVD-RW, and finds where the
// new volume starts (session start S, volume-space base B). Returns the
// medium as the write finds it (a blank DVD-RW becomes restricted overwrite).
uint8_t PrepareDiscStart(TImageBuilder& b, TSCSIDevice& device, uint8_t mediumType, const TRetryTiming& timing);

}  // namespace qmk::engine
