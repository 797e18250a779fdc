// Transfer statistics of READ (10) and WRITE (10): running rates and a ring
// of the last 64 transfers for the current speed.
#include <chrono>
#include <cmath>

#include "device/scsi_device.h"

namespace qmk::engine {

void TSCSIDevice::ClearTransferStatistics() {
  readStartTick_ = readEndTick_ = writeStartTick_ = writeEndTick_ = 0;
  readElapsedMs_ = readBytes_ = writeElapsedMs_ = writeBytes_ = 0;
}

void TSCSIDevice::ResetSpeedStatistics() {
  std::lock_guard<std::mutex> guard(samplesLock_);
  samples_.fill(TSample{});
  sampleIndex_ = 0;
  // High-resolution ticks are nanoseconds of the steady clock.
  using Period = std::chrono::nanoseconds::period;
  tickLengthMs_ = 1000.0 / (static_cast<double>(Period::den) / Period::num);
}

void TSCSIDevice::AddSample(uint64_t bytes, uint64_t ticks) {
  std::lock_guard<std::mutex> guard(samplesLock_);
  samples_[sampleIndex_] = TSample{bytes, ticks};
  sampleIndex_ = (sampleIndex_ + 1) % static_cast<int>(samples_.size());
}

uint32_t TSCSIDevice::GetCurrentSpeed() const {
  uint64_t bytes = 0, ticks = 0;
  std::lock_guard<std::mutex> guard(samplesLock_);
  for (const auto& s : samples_) {
    bytes += s.bytes;
    ticks += s.ticks;
  }
  const double ms = static_cast<double>(ticks) * tickLengthMs_;
  if (bytes == 0 || ticks == 0 || ms <= 0) return 0;
  return static_cast<uint32_t>(std::ceil(static_cast<double>(bytes) / ms * 1000.0));
}

}  // namespace qmk::engine
