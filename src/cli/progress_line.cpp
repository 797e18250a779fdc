/*
 * Draws one carriage-return line on stderr for long jobs, padding over what a longer earlier line
 * left and blanking the line on Finish; a disabled line does nothing.
 */
#include "cli/progress_line.h"

#include <cstdio>

namespace qmk::cli {

void TProgressLine::Update(uint64_t done, uint64_t total, int bufferPercent) {
  if (!enabled_) return;
  double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  double mbDone = done * 2048.0 / 1048576.0;
  double mbTotal = total * 2048.0 / 1048576.0;
  // Below 0.05 s the rate shows 0 instead of a huge figure. Example: 512 sectors are 1.0 MB, which
  // after 2 s is 0.5 MB/s.
  double rate = seconds > 0.05 ? mbDone / seconds : 0.0;
  int percent = total ? static_cast<int>(done * 100 / total) : 0;
  char line[160];
  int n;
  if (bufferPercent >= 0) {
    n = std::snprintf(line, sizeof line, "\r%3d%%  %.1f / %.1f MB  %.1f MB/s  buffer %d%%", percent,
                      mbDone, mbTotal, rate, bufferPercent);
  } else {
    n = std::snprintf(line, sizeof line, "\r%3d%%  %.1f / %.1f MB  %.1f MB/s", percent, mbDone, mbTotal, rate);
  }
  std::fputs(line, stderr);
  // Spaces cover what a longer earlier line left: a 40-character line after a 45-character one
  // adds 5.
  if (static_cast<size_t>(n) < lastWidth_) std::fprintf(stderr, "%*s", static_cast<int>(lastWidth_ - n), "");
  lastWidth_ = static_cast<size_t>(n);
  std::fflush(stderr);
}

void TProgressLine::Finish() {
  if (!enabled_ || lastWidth_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(lastWidth_), "");
  std::fflush(stderr);
}

}  // namespace qmk::cli
