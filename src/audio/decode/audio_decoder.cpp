#include "audio/decode/audio_decoder.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace fs = std::filesystem;

std::string SourceFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SourceStem(const std::string& path) {
  const std::string name = SourceFileName(path);
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

TAudioDecoder::TAudioDecoder(IDecodeHost& host, const IDecodeTexts& texts,
                             ICdAudioDrives* cdDrives)
    : host_(host), texts_(texts), cdDrives_(cdDrives) {}

namespace {

// What one decode holds at most: FFmpeg's demuxer, codec and resampler state
// and the writer's buffer, with room to spare.
constexpr std::uint64_t kBytesPerWorker = 64ull << 20;
// How often the run's thread looks at the abort flag and the progress.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

std::uint64_t FreeBytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

enum class TTaskState { kWaiting, kRunning, kDone };

struct TAudioDecoder::TTask {
  std::string path;
  std::string wavPath;
  bool cdTrack = false;
  bool usedAsIs = false;
  std::uint64_t estimate = 0;  // bytes the WAV file will take
  double fraction = 0;
  TTaskState state = TTaskState::kWaiting;
  TDecodeFileResult result;
};

// One run: the tasks and what the workers and the run's thread share,
// guarded by `lock`.
struct TAudioDecoder::TRun {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<TTask> tasks;
  std::size_t nextToTake = 0;   // the next task a worker takes
  std::size_t nextToStart = 0;  // the next task allowed to start writing
  std::size_t running = 0;
  bool cdBusy = false;
  bool progressed = false;
  std::atomic<bool> stop{false};
};

std::size_t TAudioDecoder::ParallelFor(std::size_t sources) const {
  std::size_t workers = maxParallel_ > 0 ? maxParallel_ : std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t memory = AvailableMemory();
  if (memory > 0) workers = std::min<std::uint64_t>(workers, std::max<std::uint64_t>(1, memory / kBytesPerWorker));
  return std::max<std::size_t>(1, std::min(workers, sources));
}

std::string TAudioDecoder::WavPathFor(const std::string& sourcePath) const {
  std::string folder = wavFolder_;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string stem = SourceStem(sourcePath);
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string candidate =
        folder + stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".wav";
    bool taken = candidate == sourcePath;
    for (const auto& used : wavFiles_) taken = taken || used == candidate;
    for (const auto& used : reserved_) taken = taken || used == candidate;
    // Whatever already has the name is someone's file (the user's own
    // recording in the WAV folder, a source of the run, a dangling link):
    // the converted file gets a name of its own.
    taken = taken || fs::exists(fs::symlink_status(candidate, ec));
    if (!taken) return candidate;
  }
}

void TAudioDecoder::StartRun(std::vector<std::string> sources, std::string wavFolder) {
  sources_ = std::move(sources);
  wavFolder_ = std::move(wavFolder);
  wavFiles_.clear();
  decoded_.clear();
  reserved_.clear();
  decodeIndex_ = 0;
  running_ = false;
  if (sources_.empty()) return;
  std::error_code ec;
  fs::create_directories(wavFolder_, ec);
  running_ = true;

  TRun run;
  run.tasks.resize(sources_.size());
  std::size_t toDecode = 0;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    TTask& task = run.tasks[i];
    task.path = sources_[i];
    task.cdTrack = IsCdTrackPath(task.path);
    if (!task.cdTrack && IsCDQualityWav(task.path)) {
      task.usedAsIs = true;
      task.state = TTaskState::kDone;
      task.result.outcome = TDecodeOutcome::kConverted;
      continue;
    }
    // Names are given in the order of the sources, before anything runs, so
    // they do not depend on which file finishes first.
    task.wavPath = WavPathFor(task.path);
    reserved_.push_back(task.wavPath);
    ++toDecode;
  }

  // An abort asked before anything ran starts nothing.
  bool aborted = host_.AbortRequested();
  const std::size_t parallel = toDecode && !aborted ? ParallelFor(toDecode) : 0;
  if (parallel <= 1 && !aborted) {
    // One at a time on this thread: the host sees every buffer as it is done.
    for (std::size_t i = 0; i < run.tasks.size() && !aborted; ++i) {
      TTask& task = run.tasks[i];
      if (!task.usedAsIs) {
        TDecodeCallbacks callbacks;
        callbacks.abortRequested = [this] { return host_.AbortRequested(); };
        callbacks.bufferDone = [this, &task, i](double fraction) {
          TDecodeProgress progress;
          progress.fileIndex = i;
          progress.gaugePosition = static_cast<int>(i * 100);
          progress.fileFraction = std::clamp(fraction, 0.0, 1.0);
          progress.trackName = SourceFileName(task.path);
          progress.runDone = static_cast<std::uint64_t>(i * 100 + progress.fileFraction * 100);
          host_.ShowProgress(progress);
          host_.ProcessPendingEvents();
        };
        callbacks.bufferDone(0);
        task.result = DecodeTask(task, callbacks);
        task.state = TTaskState::kDone;
      }
      aborted = host_.AbortRequested();
      if (!aborted) Finalize(run, i);
    }
  }
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < parallel && parallel > 1; ++i) workers.emplace_back([this, &run] { Worker(run); });

  // A report on source `index`, with the bar over the whole run; under the lock.
  auto progressOn = [&run](std::size_t index) {
    TDecodeProgress progress;
    progress.fileIndex = index;
    progress.gaugePosition = static_cast<int>(index * 100);
    progress.fileFraction = run.tasks[index].fraction;
    progress.trackName = SourceFileName(run.tasks[index].path);
    for (const TTask& task : run.tasks)
      progress.runDone += task.state == TTaskState::kDone ? 100 : static_cast<std::uint64_t>(task.fraction * 100);
    return progress;
  };
  std::size_t reported = SIZE_MAX;
  double reportedFraction = -1;
  std::unique_lock<std::mutex> guard(run.lock);
  while (!aborted && parallel > 1) {
    // Finished sources are handed on in their order: the log and the track
    // list read as if they were decoded one after the other.
    while (decodeIndex_ < run.tasks.size() && run.tasks[decodeIndex_].state == TTaskState::kDone) {
      const std::size_t index = decodeIndex_;
      std::optional<TDecodeProgress> last;
      if (!run.tasks[index].usedAsIs) last = progressOn(index);
      guard.unlock();
      if (host_.AbortRequested()) {
        aborted = true;
        guard.lock();
        break;
      }
      if (last) {
        host_.ShowProgress(*last);
        host_.ProcessPendingEvents();
      }
      reported = index;
      reportedFraction = 1.0;
      Finalize(run, index);
      guard.lock();
    }
    if (aborted || decodeIndex_ >= run.tasks.size()) break;
    // The first source not finished names the progress; the bar counts every
    // part done.
    std::optional<TDecodeProgress> progress;
    const TTask& front = run.tasks[decodeIndex_];
    if (run.progressed && front.state == TTaskState::kRunning &&
        (reported != decodeIndex_ || front.fraction != reportedFraction)) {
      progress = progressOn(decodeIndex_);
      reported = decodeIndex_;
      reportedFraction = front.fraction;
    }
    run.progressed = false;
    guard.unlock();
    if (progress) host_.ShowProgress(*progress);
    host_.ProcessPendingEvents();
    aborted = host_.AbortRequested();
    guard.lock();
    if (!aborted && !run.progressed) run.changed.wait_for(guard, kPollInterval);
  }
  run.stop = true;
  run.changed.notify_all();
  guard.unlock();
  for (std::thread& worker : workers) worker.join();
  running_ = false;
  if (aborted) {
    // What the abort cut short, and what finished beside it, is listed so
    // that whoever started the run can delete it; none of it is a track.
    for (std::size_t i = decodeIndex_; i < run.tasks.size(); ++i) {
      TTask& task = run.tasks[i];
      if (task.usedAsIs || task.state != TTaskState::kDone) continue;
      if (task.result.outcome == TDecodeOutcome::kFailed) continue;
      TDecodedSource item;
      item.sourcePath = task.path;
      item.wavPath = task.wavPath;
      item.result = task.result;
      decoded_.push_back(std::move(item));
    }
    host_.ConversionAborted();
    return;
  }
  host_.StartAudioWrite();
}

// Takes the sources in their order and decodes each; a file starts writing
// only when its WAV file fits the folder's free space beside the ones still
// being written (when nothing else runs it starts anyway and meets the full
// disc as it would on its own).
void TAudioDecoder::Worker(TRun& run) {
  std::unique_lock<std::mutex> guard(run.lock);
  for (;;) {
    while (run.nextToTake < run.tasks.size() && run.tasks[run.nextToTake].usedAsIs) ++run.nextToTake;
    if (run.stop || run.nextToTake >= run.tasks.size()) return;
    const std::size_t index = run.nextToTake++;
    TTask& task = run.tasks[index];
    guard.unlock();
    if (!task.cdTrack) {
      const double seconds = GetFileDuration(task.path);
      if (seconds > 0) task.estimate = static_cast<std::uint64_t>(seconds * kCdBytesPerSecond) + kWavHeaderSize;
    }
    guard.lock();
    run.changed.wait(guard, [&] {
      if (run.stop) return true;
      while (run.nextToStart < index && run.tasks[run.nextToStart].usedAsIs) ++run.nextToStart;
      if (run.nextToStart != index) return false;
      if (task.cdTrack && run.cdBusy) return false;
      if (run.running == 0) return true;
      std::uint64_t pending = task.estimate;
      for (const TTask& other : run.tasks) {
        if (other.state == TTaskState::kRunning)
          pending += static_cast<std::uint64_t>(static_cast<double>(other.estimate) * (1.0 - other.fraction));
      }
      return pending <= FreeBytes(wavFolder_);
    });
    if (run.stop) {
      // Never started: nothing of it exists.
      run.changed.notify_all();
      return;
    }
    ++run.nextToStart;
    ++run.running;
    task.state = TTaskState::kRunning;
    if (task.cdTrack) run.cdBusy = true;
    run.changed.notify_all();
    guard.unlock();

    TDecodeCallbacks callbacks;
    callbacks.abortRequested = [&run] { return run.stop.load(); };
    callbacks.bufferDone = [&run, &task](double fraction) {
      std::lock_guard<std::mutex> progress(run.lock);
      task.fraction = std::clamp(fraction, 0.0, 1.0);
      run.progressed = true;
      run.changed.notify_all();
    };
    TDecodeFileResult result = DecodeTask(task, callbacks);

    guard.lock();
    task.result = std::move(result);
    task.fraction = 1.0;
    task.state = TTaskState::kDone;
    --run.running;
    if (task.cdTrack) run.cdBusy = false;
    run.progressed = true;
    run.changed.notify_all();
  }
}

TDecodeFileResult TAudioDecoder::DecodeTask(const TTask& task, const TDecodeCallbacks& callbacks) {
  if (!task.cdTrack) return DecodeFileToWav(task.path, task.wavPath, callbacks);
  TCdTrackRef ref;
  if (!cdDrives_ || !ParseCdTrackPath(task.path, ref)) {
    TDecodeFileResult result;
    result.errorText = "not a CD track of a known drive";
    return result;
  }
  return DecodeCdTrackToWav(*cdDrives_, FindCDDrive(ref.driveLetter), ref.trackNumber - 1, task.wavPath,
                            callbacks);
}

// Hands on a finished source: its log line and its place in the track list.
void TAudioDecoder::Finalize(TRun& run, std::size_t index) {
  const TTask& task = run.tasks[index];
  TDecodedSource item;
  item.sourcePath = task.path;
  item.usedAsIs = task.usedAsIs;
  item.result = task.result;
  if (task.usedAsIs) {
    item.wavPath = task.path;
  } else if (task.result.outcome != TDecodeOutcome::kFailed) {
    item.wavPath = task.wavPath;
  }
  const std::string stem = SourceStem(task.path);
  if (item.result.outcome == TDecodeOutcome::kFailed || item.wavPath.empty()) {
    // Left out: an empty track would only be silence on the disc.
    host_.LogLine(texts_.Text(TDecodeText::kCannotDecode, stem, item.result.errorText));
  } else {
    if (item.result.outcome == TDecodeOutcome::kPartial) {
      host_.LogLine(texts_.Text(TDecodeText::kPartlyDecoded, stem, item.result.errorText));
    }
    wavFiles_.push_back(item.wavPath);
    host_.LogLine(texts_.Text(TDecodeText::kFileConverted, stem, std::string()));
  }
  decoded_.push_back(std::move(item));
  ++decodeIndex_;
}

}  // namespace qmk::audio
