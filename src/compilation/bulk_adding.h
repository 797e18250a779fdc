// The bulk-adding bracket around every multi-item add and every hand-over
// of the compilation to an engine: counters reset at the start, a running
// text ("Added N files and M folders") for the caption or the progress
// window, and the paste route that feeds it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compilation/compilation.h"

namespace qmk::compilation {

class TBulkAdding {
 public:
  explicit TBulkAdding(TCompilation& compilation) : compilation_(compilation) {}

  // Resets both counters and remembers whether a job is handing over.
  void BeginBulkAdding(bool jobMode);
  // The text of one refresh tick (12.11 with the counters).
  std::string TickText() const;
  // The last tick's text; the bracket is closed afterwards.
  std::string EndBulkAdding();

  bool Active() const { return active_; }
  bool JobMode() const { return jobMode_; }

 private:
  TCompilation& compilation_;
  bool active_ = false;
  bool jobMode_ = false;
};

// Paths from the clipboard: each cut to 260 characters, added 2..n and then
// 1, `yield` called after every 101 paths; playlists are not expanded.
void AddPastedPaths(TCompilation& compilation, std::vector<std::string> paths,
                    const std::function<void()>& yield = {});

}  // namespace qmk::compilation
