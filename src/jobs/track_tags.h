// The tag texts of an audio file that an audio CD takes for its track, for
// windows that show them (they cannot read the files' tags themselves).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace qmk::jobs {

struct TTrackTags {
  std::string title;      // the tag, else the file's name without its extension
  std::string performer;  // empty when the file has none
};
TTrackTags ReadTrackTags(const std::string& path);

// Reads the tags of the files a window asks for on a worker of its own, once
// per file, so that a compilation of thousands of tracks never waits for
// FFmpeg: Find answers at once from what has been read and queues the rest.
// `onRead` is called on the worker after a file's tags are stored.
class TTrackTagCache {
 public:
  explicit TTrackTagCache(std::function<void(const std::string& path)> onRead);
  ~TTrackTagCache();  // stops after the file being read; the queue is dropped
  TTrackTagCache(const TTrackTagCache&) = delete;
  TTrackTagCache& operator=(const TTrackTagCache&) = delete;

  // The tags of `path` when read; otherwise empty, and the file is queued.
  std::optional<TTrackTags> Find(const std::string& path);

 private:
  void Work(std::stop_token stop);

  std::function<void(const std::string&)> onRead_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<std::string, TTrackTags> read_;
  std::set<std::string> queued_;  // asked for and not yet read
  std::deque<std::string> queue_;
  std::jthread worker_;  // last: started once everything it uses exists
};

}  // namespace qmk::jobs
