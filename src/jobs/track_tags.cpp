/*
 * Reads a file's title and performer, taking its name without extension when the title tag is
 * empty, and caches the result by path. Find answers from the map or queues the path once. A
 * single worker reads the newest queued path outside the lock, stores it, then calls onRead.
 */
#include "jobs/track_tags.h"

#include "audio/decode/audio_decoder.h"
#include "audio/decode/audio_tags.h"

namespace qmk::jobs {

TTrackTags ReadTrackTags(const std::string& path) {
  audio::TAudioTags tags;
  audio::ReadAudioTags(path, tags);
  return TTrackTags{tags.title.empty() ? audio::SourceStem(path) : tags.title, tags.performer};
}

TTrackTagCache::TTrackTagCache(std::function<void(const std::string& path)> onRead)
    : onRead_(std::move(onRead)), worker_([this](std::stop_token stop) { Work(stop); }) {}

TTrackTagCache::~TTrackTagCache() {
  worker_.request_stop();
  wake_.notify_all();
}

std::optional<TTrackTags> TTrackTagCache::Find(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (const auto it = read_.find(path); it != read_.end()) return it->second;
  // The set keeps a path from being queued twice while it waits or while it is being read.
  if (queued_.insert(path).second) {
    queue_.push_back(path);
    wake_.notify_one();
  }
  return std::nullopt;
}

void TTrackTagCache::Work(std::stop_token stop) {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      // The latest request first: it is what the window shows now.
      path = std::move(queue_.back());
      queue_.pop_back();
    }
    TTrackTags tags = ReadTrackTags(path);
    {
      std::lock_guard lock(mutex_);
      read_[path] = std::move(tags);
      queued_.erase(path);
    }
    if (stop.stop_requested()) return;
    if (onRead_) onRead_(path);
  }
}

}  // namespace qmk::jobs
