#include "platform/write_behind.h"

#include <fcntl.h>

namespace qmk::platform {

void TWriteBehind::Attach(int fd) {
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
  while (end_ - windowStart_ >= kWindowBytes) {
    const auto at = static_cast<off64_t>(windowStart_);
    const auto size = static_cast<off64_t>(kWindowBytes);
    // Starts the writeback of the window just filled; nothing here waits for
    // the disk, so a busy disk does not hold the writer up.
    sync_file_range(fd_, at, size, SYNC_FILE_RANGE_WRITE);
    if (windowStart_ >= kLagWindows * kWindowBytes) {
      // A window that had several windows' time to reach the disk: its clean
      // pages go back to the kernel for the next windows; pages still being
      // written are left alone. Failures only cost page cache.
      posix_fadvise(fd_, at - static_cast<off64_t>(kLagWindows) * size, size, POSIX_FADV_DONTNEED);
    }
    windowStart_ += kWindowBytes;
    ++started_;
  }
}

}  // namespace qmk::platform
