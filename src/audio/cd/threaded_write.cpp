/*
 * Runs an audio burn on its own thread, started by the constructor and joined by the destructor.
 * Execute calls Start, which prepares the drive and, in disc at once, sends the cue sheet and any
 * CD-Text lead-in. MainLoop then takes blocks from the cache thread and writes them, and Finish
 * closes the disc and reports, even after a failed Start. lba_ and blockSize_ are the shared write
 * position and unit: WriteBlock advances lba_, TrackEnded moves it to the drive's next writable
 * address, and WriteLeadIn switches blockSize_ for a while. Errors travel as the cache's error
 * text.
 */
#include "audio/cd/threaded_write.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/cd/burn_texts.h"
#include "audio/cd/cue_burner.h"
#include "device/audio_transport.h"

namespace qmk::audio {

namespace {

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

TThreadedWrite::TThreadedWrite(TCueBurner& burner, TCueCacheThread& cache)
    : burner_(burner), cache_(cache), block_(kCacheBlockArea) {
  // The thread starts only once burner_, cache_ and the block buffer are set up, since Execute
  // uses them all.
  thread_ = std::thread([this] { Execute(); });
}

TThreadedWrite::~TThreadedWrite() {
  Join();
}

void TThreadedWrite::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadedWrite::Execute() {
  // The abort flag was cleared before this thread started, so an abort
  // asked for in between still counts.
  burner_.bytesSent_ = 0;
  cache_.SetErrorText("");
  const uint8_t discType = burner_.GetDiscType();
  // Finish runs either way, so the drive is closed and OnWriteDone called even after a failed
  // start.
  if (Start(discType)) MainLoop();
  Finish(discType);
}

bool TThreadedWrite::Start(uint8_t discType) {
  TCueBurner& d = burner_;
  d.TestUnitReady(5000);
  d.StartStopUnit(false);
  d.TestUnitReady(5000);
  d.RewindUnit();
  d.SetCDSpeed(d.ReadSpeed, d.WriteSpeed());
  d.ReadCapabilities();
  d.SetAudioWriteParameters(d.UnderrunProtection, false, 32, false, false);
  d.SetAudioWriteParameters(d.UnderrunProtection, false, 32, false, false);
  uint8_t info[56] = {};
  d.ReadDiscInformation(56, info);
  char speed[32];
  // 176.4 kB/s is the 1x audio rate (44100 samples × 4 bytes), so a speed of 1411.2 prints "8X ".
  std::snprintf(speed, sizeof speed, "%.0fX ", d.CurrentWriteSpeed() / 176.4);
  d.Debug(std::string(">>> STARTING WRITE PROCESS ON ") + DiscTypeName(discType) + " AT " + speed,
          1);
  if (d.TestWrite) d.Debug(std::string(">>> ") + kTextTestWrite, 1);

  const std::vector<TFilesQueEntry>& queue = d.Cue().queue;
  const uint8_t firstKind = queue.empty() ? 0 : queue.front().kind;
  const uint8_t firstType = queue.empty() ? 0 : queue.front().trackType;
  if (d.WriteMethod == TWriteMethod::wmTAO) {
    lba_ = 0;
    d.SetAudioWriteParameters(d.UnderrunProtection, false, 32, false, firstKind == 0);
    // The first queue entry's kind picks whether the drive gets full 2352-byte sectors or 2332.
    blockSize_ = firstKind == 0 ? 2352 : 2332;
    // Track at once writes where the drive says the track starts.
    if (d.ReadTrackInformation(255)) lba_ = d.NextWritableAddress();
  } else {
    d.ReadTrackInformation(255);
    // Disc at once writing starts before LBA 0, at the negative LBA of the lead frames the queue
    // begins with.
    lba_ = -static_cast<int32_t>(kLeadFrames);
    if (firstKind == 0)
      blockSize_ = 2352;
    else
      blockSize_ = firstType == 3 ? 2048 : (firstType == 0 ? 2352 : 2336);
    std::vector<uint8_t> sheet;
    // Entries are joined 8 bytes each; at most 256 × 8 = 2048 bytes, which fits the 16-bit length.
    for (const TCueEntry& e : d.Cue().cueSheet) sheet.insert(sheet.end(), e.begin(), e.end());
    if (!d.SendCueSheet(sheet.data(), static_cast<uint16_t>(sheet.size()))) {
      d.Debug(kTextStartFailed, 1);
      cache_.SetErrorText(kTextCueSheetFailed);
      cache_.StopCache();
      SleepMs(1000);
      return false;
    }
    d.Debug(kTextStarted, 1);
    // A failed lead-in has already set the error text and stopped the cache.
    if (!d.CdTextPacks.empty() && !WriteLeadIn()) return false;
  }
  blocksUntilQuery_ = 5;
  bufferQueries_ = true;
  return true;
}

bool TThreadedWrite::WriteBlock(uint8_t* data, uint32_t length) {
  TCueBurner& d = burner_;
  // Length must be whole blocks of the current size; the lead-in's 256 blocks of 96 bytes give
  // 24576 / 96 = 256.
  const uint16_t blocks = static_cast<uint16_t>(length / blockSize_);
  device::TDriveRetry retry(d.RetryLimits, d.AbortFlag());
  for (;;) {
    // Checked before every try, so an abort also ends a run of retries.
    if (burner_.AbortRequested()) {
      cache_.StopCache();
      SleepMs(100);
      cache_.SetErrorText(kTextAborted);
      return false;
    }
    if (d.Write10(lba_, blocks, SRB_DIR_OUT | SRB_EVENT_NOTIFY, length, data)) break;
    if (retry.Again(d.LastAnswer())) continue;
    // The answer policy may accept the failed write as done; lba_ then moves on as if it had
    // succeeded.
    if (retry.LastDecision().action == device::TAnswerAction::kGoOn) break;
    // The abort check at the top of the loop reports it.
    if (retry.Aborted()) continue;  // reported above
    cache_.StopCache();
    if (retry.TimedOut()) {
      cache_.SetErrorText(kTextWriterBusy);
    } else {
      cache_.SetErrorText(std::string(kTextWriterError) + " [" + d.LastErrorText() + "]");
    }
    return false;
  }
  lba_ += blocks;
  return true;
}

void TThreadedWrite::TrackEnded(uint8_t kind) {
  TCueBurner& d = burner_;
  // Flushes the drive's cache before asking where the next track may start.
  d.SynchronizeCache(300000, false);
  d.TestUnitReady(5000);
  d.RewindUnit();
  uint8_t info[56] = {};
  d.ReadDiscInformation(56, info);
  if (kind == 0) d.SetAudioWriteParameters(d.UnderrunProtection, false, 32, false, true);
  if (d.ReadTrackInformation(255)) {
    // A drive that keeps the track open after the flush would run the next
    // track into this one; close it by its number so each file stays a track.
    if (d.NextWritableAddress() == lba_ && d.TrackInfoNumber() > 0) {
      d.CloseTrack(d.TrackInfoNumber(), false);
      if (d.ReadTrackInformation(255)) lba_ = d.NextWritableAddress();
    } else {
      lba_ = d.NextWritableAddress();
    }
  }
  if (d.PerformOPC) d.SendOPC();
  blockSize_ = kind == 0 ? 2352 : 2332;
}

void TThreadedWrite::MainLoop() {
  TCueBurner& d = burner_;
  const bool tao = d.WriteMethod == TWriteMethod::wmTAO;
  uint8_t trackType = 0, kind = 0;
  uint32_t trackEnd = 0;
  // GetBlock returns 0 when the queue is done, -1 when no block is ready yet, and otherwise the
  // bytes copied into block_.
  int32_t length = cache_.GetBlock(block_.data(), &trackType, &kind, &trackEnd);
  if (tao && d.PerformOPC) d.SendOPC();
  int blockNumber = 0;
  while (length != 0) {
    d.SetCurrentFileName(cache_.CurrentFile());
    if (length > 0) {
      // Counts the raw bytes from the cache, before any stripping, so the count stays in step with
      // the queue's lengths.
      d.bytesSent_ += static_cast<uint64_t>(length);
      uint32_t bytes = static_cast<uint32_t>(length);
      if (blockSize_ != 2352) {
        // Keep the user data of each raw sector: the bytes after its 16-byte header.
        const uint32_t sectors = bytes / 2352;
        for (uint32_t s = 0; s < sectors; ++s)
          std::memmove(block_.data() + s * blockSize_, block_.data() + s * 2352 + 16, blockSize_);
        bytes = sectors * blockSize_;
      }
      ++blockNumber;
      // Queries the drive's buffer on blocks 6, 11, 16 and so on; after one refusal the free
      // buffer reads 0 and the drive is not asked again.
      if (bufferQueries_ && blockNumber > 1 && (blockNumber - 1) % 5 == 0) {
        if (!d.ReadBufferCapacity()) {
          d.SetDeviceFreeBufferSize(0);
          bufferQueries_ = false;
        }
      }
      if (!WriteBlock(block_.data(), bytes)) return;
      // In track at once, a block marked as a track's end closes that track before the next block
      // is written.
      if (tao && trackEnd) TrackEnded(kind);
    }
    for (;;) {
      if (burner_.AbortRequested()) {
        cache_.SetErrorText(kTextAborted);
        cache_.StopCache();
        return;
      }
      // An error set elsewhere, by the cache or a failed write, ends the loop with its text kept.
      if (!cache_.ErrorText().empty()) return;
      length = cache_.GetBlock(block_.data(), &trackType, &kind, &trackEnd);
      if (length != -1) break;
      SleepMs(1);
    }
  }
}

void TThreadedWrite::Finish(uint8_t discType) {
  TCueBurner& d = burner_;
  // Flushes whatever the drive still buffers, with a long timeout, before closing.
  d.SynchronizeCache(120000, true);
  if (d.WriteMethod == TWriteMethod::wmTAO) {
    // The session stays open unless the disc is to be finalized.
    d.SetAudioWriteParameters(d.UnderrunProtection, !d.FinalizeDisc, 32, false, true);
    const bool immediate = !d.Quirks().closeWithoutImmediate;
    // A drive still busy with the last track is asked again until the
    // answer policy gives up; any other refusal gets one more try.
    device::TRetryLimits limits = d.RetryLimits;
    limits.retryPauseMs = limits.readyPollMs;
    device::TDriveRetry retry(limits, d.AbortFlag());
    while (!d.CloseTrackSession(false, immediate, false) && retry.Again(d.LastAnswer())) {
    }
    // When the policy ends with kFail, one more close is tried anyway.
    if (retry.LastDecision().action == device::TAnswerAction::kFail) d.CloseTrackSession(false, immediate, false);
  }
  // The drive finishes closing in the background; asking twice a second
  // ends the wait soon after it is done.
  d.WaitUntilReady(d.RetryLimits.readyDeadlineMs, 500, d.AbortFlag());
  d.SetDefaultWriteParameters();
  d.StartStopUnit(false);
  d.PreventAllow(true);
  if (discType != 5 && discType != 6 && discType != 8 && discType != 9 && discType != 10)
    d.RewindUnit();
  {
    // The transport reset and the callback run under the burner's lock.
    std::lock_guard<std::mutex> guard(d.CriticalSection());
    if (ASPITransportName() == kInternalTransportName) ReinitializeASPI();
    if (d.OnWriteDone) d.OnWriteDone(&d, cache_.ErrorText());
  }
  // The cache is stopped last, after the callback has read its error text.
  cache_.StopCache();
}

}  // namespace qmk::audio
