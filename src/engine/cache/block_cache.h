// The bounded queue of 64 KiB blocks between the cache thread (producer) and
// the write thread (consumer), with the counters both sides and the progress
// display read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qmk::engine {

constexpr uint32_t kBlockSize = 65536;
constexpr uint32_t kMaxQueueSlots = 10000;
constexpr uint32_t kMinCacheBytes = 2u * 1024 * 1024;
constexpr uint32_t kDefaultCacheMiB = 32;
// The queue has 10000 slots of 64 KiB.
constexpr uint32_t kMaxCacheMiB = kMaxQueueSlots * kBlockSize / (1024 * 1024);

using TBlockBuffer = std::unique_ptr<uint8_t[]>;

struct TCacheBlock {
  TBlockBuffer data;
  uint32_t length = 0;
  uint32_t fileIndex = 0;
};

class TBlockCache {
 public:
  // Resets the queue for a new run with `capacity` blocks.
  void Reset(uint32_t capacity, int64_t sectorsToWrite);

  // A 64 KiB buffer, recycled when possible. Its bytes are left as they
  // are: zeroing every block would cost a pass over the whole volume, while
  // almost all of it is overwritten by file data. Whoever fills a block
  // writes or zeroes every byte it queues.
  TBlockBuffer Acquire();
  void Release(TBlockBuffer buffer);

  // Producer: queues a block (under the lock) and wakes the consumer.
  void Push(TCacheBlock block);
  // Producer: waits while the queue holds at least `limit` blocks; false when
  // `stop` became true meanwhile.
  bool WaitForRoom(uint32_t limit, const std::atomic<bool>& stop);

  // Consumer: moves the oldest block's buffer into `writeBuffer` (the old
  // write buffer is recycled). Returns the byte count, 0 at the end of the
  // stream (nothing left to write, or the producer has finished), -1 when
  // nothing is queued yet.
  int32_t TakeBlock(TBlockBuffer& writeBuffer, uint32_t& fileIndex, const std::atomic<bool>& abort);
  // Consumer: waits up to `ms` for a block or the end of the stream.
  void WaitForBlock(int ms);

  // Waits up to `ms` for any change of the queue or the flags.
  void WaitForChange(int ms);

  // Wakes every waiter (abort, finish).
  void Notify();
  // Frees every queued block (thread end).
  void Drain();

  uint32_t Capacity() const { return capacity_; }
  uint32_t QueuedCount() const { return queuedCount_.load(); }

  std::atomic<int64_t> bytesInCache{0};
  std::atomic<int64_t> sectorsToWrite{0};
  std::atomic<uint32_t> sectorsCached{0};
  std::atomic<uint32_t> currentReadFile{0};
  std::atomic<bool> primed{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> threadEnded{true};

  // Path of the file being read, for the error text.
  void SetCurrentReadPath(std::u16string_view path);
  std::u16string CurrentReadPath() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<TCacheBlock> queue_;
  std::atomic<uint32_t> queuedCount_{0};
  uint32_t capacity_ = 0;
  std::vector<TBlockBuffer> spare_;
  // Waiters on either side are woken by batches of blocks (see Push and
  // TakeBlock); both flags change under the lock.
  static constexpr size_t kWakeBatch = 8;
  bool consumerWaiting_ = false;
  bool producerWaiting_ = false;
  size_t roomLimit_ = 0;
  std::u16string currentReadPath_;
};

}  // namespace qmk::engine
