// Hands engine events to the thread that owns the user interface. The Qt
// program posts to the GUI thread; the command-line tool runs its own loop.
// Without a dispatcher, handlers run on the engine thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace qmk::platform {

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  virtual void Post(std::function<void()> task) = 0;
};

// A simple queue drained by whichever thread calls RunOne/RunUntil.
class TQueueDispatcher : public IDispatcher {
 public:
  void Post(std::function<void()> task) override;
  // Runs queued tasks until `done` returns true (checked after each task and
  // at least every `pollMs` milliseconds).
  void RunUntil(const std::function<bool()>& done, int pollMs = 100);
  // Runs every task queued now; returns how many ran.
  int RunPending();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qmk::platform
