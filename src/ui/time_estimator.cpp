/*
 * Keeps recent (time, position) samples of a progress bar and turns the span between the oldest
 * and newest into a rate for the remaining time. Restart seeds one sample, Set appends only
 * growing positions and trims to samples_ + 1 entries, and RemainingSeconds reads just the two
 * ends.
 */
#include "ui/time_estimator.h"

#include <cmath>
#include <cstdio>

namespace qmk::ui {

void TTimeEstimator::Restart(uint64_t maximum, uint64_t position, TClock::time_point now) {
  maximum_ = maximum;
  position_ = position;
  start_ = now;
  grown_ = false;
  history_.assign(1, TSample{now, position});
}

void TTimeEstimator::Set(uint64_t maximum, uint64_t position, TClock::time_point now) {
  maximum_ = maximum;
  // An equal position is dropped as well, so a stalled bar keeps the previous rate; the new
  // maximum is still taken before this check.
  if (position <= position_) return;
  position_ = position;
  grown_ = true;
  history_.push_back({now, position});
  // The oldest kept sample is the base of the rate.
  while (history_.size() > samples_ + 1) history_.pop_front();
}

double TTimeEstimator::ElapsedSeconds(TClock::time_point now) const {
  return std::chrono::duration<double>(now - start_).count();
}

std::optional<double> TTimeEstimator::RemainingSeconds() const {
  if (!grown_) return std::nullopt;
  // Also covers a maximum of 0 and a position past the maximum, which would otherwise underflow
  // the unsigned subtraction below.
  if (position_ >= maximum_) return 0.0;
  const TSample& first = history_.front();
  const TSample& last = history_.back();
  const double seconds = std::chrono::duration<double>(last.time - first.time).count();
  if (seconds <= 0 || last.position <= first.position) return std::nullopt;
  // Example: kept samples at 100 and 300 four seconds apart give 50 per second; with maximum 1000
  // and position 300 that leaves 14 seconds.
  const double rate = static_cast<double>(last.position - first.position) / seconds;
  return static_cast<double>(maximum_ - position_) / rate;
}

std::string FormatTimeSpan(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto whole = static_cast<long long>(seconds);
  // Example: 3785 seconds gives 1 hour, 3 minutes, 5 seconds.
  const long long hours = whole / 3600, minutes = whole / 60 % 60, secs = whole % 60;
  char text[64];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%02lld h. %02lld min. %02lld sec.", hours, minutes, secs);
  else
    std::snprintf(text, sizeof text, "%02lld min. %02lld sec.", minutes, secs);
  return text;
}

}  // namespace qmk::ui
