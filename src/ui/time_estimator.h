// Estimates the time a bar still needs to reach its maximum from the rate at
// which its position grew recently. Times are given by the caller, so the
// estimate is the same whatever clock drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace qmk::ui {

class TTimeEstimator {
 public:
  using TClock = std::chrono::steady_clock;

  // `samples`: how many recent growth steps the rate is taken over.
  explicit TTimeEstimator(std::size_t samples = 10) : samples_(samples < 1 ? 1 : samples) {}

  // Starts over at `now` from `maximum` and `position`: the elapsed time
  // restarts and the estimate is gone until the position grows again.
  void Restart(uint64_t maximum, uint64_t position, TClock::time_point now);
  // Takes the bar's maximum and position. A position that goes down is
  // ignored.
  void Set(uint64_t maximum, uint64_t position, TClock::time_point now);

  uint64_t Maximum() const { return maximum_; }
  double ElapsedSeconds(TClock::time_point now) const;
  // Nothing until the position has grown after the last restart; zero once
  // it reached the maximum.
  std::optional<double> RemainingSeconds() const;

 private:
  struct TSample {
    TClock::time_point time;
    uint64_t position;
  };
  std::size_t samples_;
  uint64_t maximum_ = 0;
  uint64_t position_ = 0;
  bool grown_ = false;
  TClock::time_point start_{};
  std::deque<TSample> history_;
};

// A time span as the progress window shows it: "03 min. 05 sec.", and with
// the hours in front from one hour on ("01 h. 03 min. 05 sec."). Fractions
// of a second are dropped.
std::string FormatTimeSpan(double seconds);

}  // namespace qmk::ui
