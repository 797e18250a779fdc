#include "engine/cache/block_cache.h"

#include <chrono>
#include <cstring>

namespace qmk::engine {

void TBlockCache::Reset(uint32_t capacity, int64_t sectors) {
  std::lock_guard guard(lock_);
  queue_.clear();
  queuedCount_ = 0;
  capacity_ = capacity;
  bytesInCache = 0;
  sectorsToWrite = sectors;
  sectorsCached = 0;
  currentReadFile = 0;
  primed = false;
  finished = false;
  threadEnded = false;
  currentReadPath_.clear();
}

TBlockBuffer TBlockCache::Acquire() {
  TBlockBuffer buffer;
  {
    std::lock_guard guard(lock_);
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!buffer) buffer.reset(new uint8_t[kBlockSize]);
  return buffer;
}

void TBlockCache::Release(TBlockBuffer buffer) {
  if (!buffer) return;
  std::lock_guard guard(lock_);
  // Every buffer is kept for reuse: no more than the cache's capacity and the
  // two in flight ever exist, so memory stays bounded by the cache size and
  // the allocator never has to hand pages back and fault them in again.
  spare_.push_back(std::move(buffer));
}

void TBlockCache::Push(TCacheBlock block) {
  bool wake;
  {
    std::lock_guard guard(lock_);
    bytesInCache += block.length;
    queue_.push_back(std::move(block));
    queuedCount_ = static_cast<uint32_t>(queue_.size());
    // A writer waiting for blocks is woken once a batch is queued, not for
    // each block: waking it per 64 KiB costs two context switches a block.
    // Its timed wait and the end of the stream (Notify) take a shorter rest.
    wake = !consumerWaiting_ || queue_.size() >= kWakeBatch;
  }
  if (wake) changed_.notify_all();
}

bool TBlockCache::WaitForRoom(uint32_t limit, const std::atomic<bool>& stop) {
  std::unique_lock guard(lock_);
  while (queue_.size() >= limit) {
    primed = true;
    if (stop) return false;
    roomLimit_ = limit;
    producerWaiting_ = true;
    changed_.wait_for(guard, std::chrono::milliseconds(20));
    producerWaiting_ = false;
  }
  return !stop;
}

int32_t TBlockCache::TakeBlock(TBlockBuffer& writeBuffer, uint32_t& fileIndex,
                               const std::atomic<bool>& abort) {
  if (sectorsToWrite <= 0 || finished) return 0;
  TBlockBuffer old;
  int32_t n;
  bool wake;
  {
    std::lock_guard guard(lock_);
    if (queue_.empty()) return -1;
    if (abort) return 0;
    TCacheBlock& block = queue_.front();
    old = std::move(writeBuffer);
    writeBuffer = std::move(block.data);
    n = static_cast<int32_t>(block.length);
    fileIndex = block.fileIndex;
    queue_.pop_front();
    queuedCount_ = static_cast<uint32_t>(queue_.size());
    bytesInCache -= n;
    sectorsToWrite -= (n + 2047) / 2048;
    // A producer waiting for room is woken once a batch of slots is free;
    // anyone else waits for the queue to empty or the stream to end.
    wake = !producerWaiting_ || queue_.empty() || queue_.size() + kWakeBatch <= roomLimit_;
  }
  if (wake) changed_.notify_all();
  Release(std::move(old));
  return n;
}

void TBlockCache::WaitForBlock(int ms) {
  std::unique_lock guard(lock_);
  if (!queue_.empty() || finished) return;
  consumerWaiting_ = true;
  changed_.wait_for(guard, std::chrono::milliseconds(ms));
  consumerWaiting_ = false;
}

void TBlockCache::WaitForChange(int ms) {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(ms));
}

void TBlockCache::Notify() {
  { std::lock_guard guard(lock_); }
  changed_.notify_all();
}

void TBlockCache::Drain() {
  {
    std::lock_guard guard(lock_);
    queue_.clear();
    spare_.clear();  // an idle engine holds no cache memory
    queuedCount_ = 0;
    bytesInCache = 0;
  }
  changed_.notify_all();
}

void TBlockCache::SetCurrentReadPath(std::u16string_view path) {
  std::lock_guard guard(lock_);
  currentReadPath_.assign(path);
}

std::u16string TBlockCache::CurrentReadPath() const {
  std::lock_guard guard(lock_);
  return currentReadPath_;
}

}  // namespace qmk::engine
