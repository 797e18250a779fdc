// Write-behind for large files written front to back (images, virtual discs).
// Left to itself the kernel keeps every written page dirty in the page cache
// until its writeback timer fires: gigabytes of fresh pages per image, whose
// cost (and, on a virtual machine, whose first-touch cost) varies widely from
// run to run. Starting the writeback of each finished window and dropping a
// window once it is on the disk keeps some tens of megabytes in flight and
// lets the kernel reuse the same pages for the whole file.
//
// Starting writeback blocks while the disk's queue is full, and dropping a
// window means waiting for it: both happen on a thread of their own, so the
// writer never waits for the disk. When the disk is slower than the writer
// the windows queue up and the file is left to the kernel's own writeback,
// as without write-behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace qmk::platform {

class TWriteBehind {
 public:
  static constexpr uint64_t kWindowBytes = 8u << 20;
  static constexpr uint64_t kLagWindows = 4;  // windows in flight before one is dropped

  // `fd` stays owned by the caller, who detaches it (Attach(-1)) before
  // closing it.
  explicit TWriteBehind(int fd = -1) { Attach(fd); }
  ~TWriteBehind() { Attach(-1); }
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  // Stops the work on the previous file (waiting for the window in hand) and
  // tracks `fd` from offset 0.
  void Attach(int fd);

  // Tells that `length` bytes were written at `offset`. Writes that do not
  // continue the previous one restart the tracking from there.
  void Wrote(uint64_t offset, uint64_t length);

  // Windows handed to writeback so far (for tests).
  uint64_t WindowsStarted() const { return started_; }

 private:
  void Flush();

  int fd_ = -1;
  uint64_t windowStart_ = 0;  // first byte not yet handed to writeback
  uint64_t end_ = 0;          // one past the last byte written in sequence
  uint64_t started_ = 0;

  std::thread flusher_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<uint64_t> pending_;  // starts of windows to hand to writeback
  bool stop_ = false;
};

}  // namespace qmk::platform
