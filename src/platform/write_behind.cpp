#include "platform/write_behind.h"

#include <fcntl.h>

namespace qmk::platform {

void TWriteBehind::Attach(int fd) {
  if (flusher_.joinable()) {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    flusher_.join();
  }
  pending_.clear();
  stop_ = false;
  fd_ = fd;
  windowStart_ = end_ = started_ = 0;
}

void TWriteBehind::Wrote(uint64_t offset, uint64_t length) {
  if (fd_ < 0 || length == 0) return;
  if (offset != end_) {
    // Not a continuation: the next window starts at this write.
    windowStart_ = offset - offset % kWindowBytes;
  }
  end_ = offset + length;
  bool posted = false;
  while (end_ - windowStart_ >= kWindowBytes) {
    {
      std::lock_guard guard(lock_);
      pending_.push_back(windowStart_);
    }
    posted = true;
    windowStart_ += kWindowBytes;
    ++started_;
  }
  if (!posted) return;
  if (!flusher_.joinable()) flusher_ = std::thread([this] { Flush(); });
  wake_.notify_one();
}

void TWriteBehind::Flush() {
  const auto size = static_cast<off64_t>(kWindowBytes);
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stop_ || !pending_.empty(); });
    // Windows still queued at the end are left to the kernel.
    if (stop_) return;
    const auto at = static_cast<off64_t>(pending_.front());
    pending_.pop_front();
    guard.unlock();
    sync_file_range(fd_, at, size, SYNC_FILE_RANGE_WRITE);
    const off64_t lag = static_cast<off64_t>(kLagWindows) * size;
    if (at >= lag) {
      // A window several windows back is waited for, then its clean pages go
      // back to the kernel for the next windows. Failures only cost page
      // cache.
      sync_file_range(fd_, at - lag, size,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      posix_fadvise(fd_, at - lag, size, POSIX_FADV_DONTNEED);
    }
    guard.lock();
  }
}

}  // namespace qmk::platform
