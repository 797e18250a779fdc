/*
 * Queues posted tasks under a mutex and runs them on whichever thread drains the queue.
 */
#include "platform/dispatcher.h"

#include <chrono>

namespace qmk::platform {

void TQueueDispatcher::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

int TQueueDispatcher::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping out the queue lets the tasks run without the lock, so a task may Post again; those
    // tasks wait for the next call.
    batch.swap(tasks_);
  }
  for (auto& t : batch) t();
  return static_cast<int>(batch.size());
}

void TQueueDispatcher::RunUntil(const std::function<bool()>& done, int pollMs) {
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::milliseconds(pollMs), [&] { return !tasks_.empty(); });
      if (tasks_.empty()) continue;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  // Runs what was posted after `done` turned true.
  RunPending();
}

}  // namespace qmk::platform
