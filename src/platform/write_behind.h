// Write-behind for large files written front to back (images, virtual discs).
// Left to itself the kernel keeps every written page dirty in the page cache
// until its writeback timer fires: gigabytes of fresh pages per image, whose
// cost (and, on a virtual machine, whose first-touch cost) varies widely from
// run to run. Starting the writeback of each finished window and dropping a
// window written a few windows ago keeps some tens of megabytes in flight and
// lets the kernel reuse the same pages for the whole file.
#pragma once

#include <cstdint>

namespace qmk::platform {

class TWriteBehind {
 public:
  static constexpr uint64_t kWindowBytes = 8u << 20;
  static constexpr uint64_t kLagWindows = 4;  // windows in flight before one is dropped

  // `fd` stays owned by the caller.
  explicit TWriteBehind(int fd = -1) : fd_(fd) {}
  void Attach(int fd);

  // Tells that `length` bytes were written at `offset`. Writes that do not
  // continue the previous one restart the tracking from there.
  void Wrote(uint64_t offset, uint64_t length);

  // Windows started so far (for tests).
  uint64_t WindowsStarted() const { return started_; }

 private:
  int fd_;
  uint64_t windowStart_ = 0;  // first byte not yet handed to writeback
  uint64_t end_ = 0;          // one past the last byte written in sequence
  uint64_t started_ = 0;
};

}  // namespace qmk::platform
