// The one-line progress display of long jobs on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qmk::cli {

class TProgressLine {
 public:
  explicit TProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
  // done/total in sectors of 2048 bytes; bufferPercent < 0 hides the buffer fill.
  void Update(uint64_t doneSectors, uint64_t totalSectors, int bufferPercent = -1);
  // Clears the line.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_;
  size_t lastWidth_ = 0;
};

}  // namespace qmk::cli
