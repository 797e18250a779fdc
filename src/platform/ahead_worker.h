// Work done one step ahead on a second core: file lookups and opens run on a
// thread of their own while the caller uses the results in order.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace qmk::platform {

// Runs `produce(i)` for i = 0, 1, ... count - 1 on its own thread, at most
// `ahead` results before the caller, which takes them in order with Take().
// Below `threadFrom` items no thread is started and Take() produces in
// place. Results made and never taken (the caller stopped early) go to
// `discard`.
template <typename T>
class TAheadWorker {
 public:
  TAheadWorker(uint32_t count, std::function<T(uint32_t)> produce, std::function<void(T&)> discard = {},
               uint32_t ahead = 2048, uint32_t threadFrom = 512)
      : count_(count), ahead_(ahead), produce_(std::move(produce)), discard_(std::move(discard)) {
    if (count_ >= threadFrom && ahead_ > 0) {
      ring_ = std::make_unique<T[]>(ahead_);
      thread_ = std::thread([this] { Run(); });
    }
  }
  ~TAheadWorker() { Stop(); }
  TAheadWorker(const TAheadWorker&) = delete;
  TAheadWorker& operator=(const TAheadWorker&) = delete;

  // The next result; called at most `count` times.
  T Take() {
    const uint32_t index = taken_++;
    if (!thread_.joinable()) return produce_(index);
    // A caller that caught up sleeps until a batch is ready, not one item:
    // waking for every item would cost a system call or two each.
    if (done_.load(std::memory_order_acquire) <= index) {
      for (uint32_t batch = batch_.load(std::memory_order_acquire); batch <= index;
           batch = batch_.load(std::memory_order_acquire))
        batch_.wait(batch, std::memory_order_acquire);
    }
    T result = std::move(ring_[index % ahead_]);
    freed_.store(index + 1, std::memory_order_release);
    // The worker waits only with a full ring: waking it every eighth of a
    // ring keeps it busy without a wake-up per item.
    if ((index + 1) % WakeEvery() == 0) freed_.notify_one();
    return result;
  }

  // Ends the thread; safe to call more than once.
  void Stop() {
    if (!thread_.joinable()) return;
    freed_.store(kStopped, std::memory_order_release);
    freed_.notify_one();
    thread_.join();
    if (discard_) {
      for (uint32_t i = taken_, end = done_.load(std::memory_order_acquire); i < end; ++i)
        discard_(ring_[i % ahead_]);
    }
  }

 private:
  static constexpr uint32_t kStopped = UINT32_MAX;
  uint32_t WakeEvery() const { return ahead_ >= 8 ? ahead_ / 8 : 1; }

  void Run() {
    for (uint32_t index = 0; index < count_; ++index) {
      uint32_t freed = freed_.load(std::memory_order_acquire);
      while (freed != kStopped && index - freed >= ahead_) {
        freed_.wait(freed, std::memory_order_acquire);
        freed = freed_.load(std::memory_order_acquire);
      }
      if (freed == kStopped) return;
      ring_[index % ahead_] = produce_(index);
      done_.store(index + 1, std::memory_order_release);
      if ((index + 1) % WakeEvery() == 0 || index + 1 == count_) {
        batch_.store(index + 1, std::memory_order_release);
        batch_.notify_one();
      }
    }
  }

  const uint32_t count_;
  const uint32_t ahead_;
  std::function<T(uint32_t)> produce_;
  std::function<void(T&)> discard_;
  std::unique_ptr<T[]> ring_;
  uint32_t taken_ = 0;             // the caller's own count
  std::atomic<uint32_t> done_{0};   // results made
  std::atomic<uint32_t> batch_{0};  // results made, as of the last whole batch
  std::atomic<uint32_t> freed_{0};  // results taken, or kStopped
  std::thread thread_;
};

}  // namespace qmk::platform
