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
    // Starts the writeback of the window just filled without waiting for it.
    sync_file_range(fd_, at, size, SYNC_FILE_RANGE_WRITE);
    if (windowStart_ >= kWindowBytes) {
      // The window before had a whole window's time to reach the disk: wait
      // for what is left of it, then drop its clean pages. Failures here
      // only cost page cache; the data is already in the file.
      sync_file_range(
          fd_, at - size, size,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      posix_fadvise(fd_, at - size, size, POSIX_FADV_DONTNEED);
    }
    windowStart_ += kWindowBytes;
    ++started_;
  }
}

}  // namespace qmk::platform
