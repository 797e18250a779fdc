// Runs one job on its own worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "jobs/job.h"

namespace qmk::jobs {

class TJobRunner {
 public:
  using TFinished = std::function<void(const TJobResult&)>;

  TJobRunner() = default;
  ~TJobRunner();  // requests a stop and waits for the worker
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // Starts `job` with a copy of `settings`. `finished` runs on the worker
  // after the job returned (a window host posts it to its own thread).
  // False when a job is still running.
  bool Start(std::unique_ptr<TJob> job, IJobHost& host, const config::TSettings& settings,
             TFinished finished = {});
  // Asks the running job to stop; it ends through its normal path.
  void RequestStop();
  bool Running() const { return running_.load(); }
  // Waits at most `limit` for the job to end; true when it has ended.
  bool WaitFor(std::chrono::milliseconds limit);
  // Waits for the worker and returns the job's result.
  TJobResult Wait();
  TJobProgress Snapshot() const { return board_.Snapshot(); }

 private:
  std::thread worker_;
  // Made before the worker starts, so a stop asked for at once is never lost.
  std::stop_source stop_;
  std::atomic<bool> running_{false};
  std::mutex endMutex_;
  std::condition_variable ended_;
  TProgressBoard board_;
  TJobResult result_;
  std::mutex resultMutex_;
};

// The settings whose stored text differs between `before` and `after`.
std::map<std::string, std::string> ChangedSettings(const config::TSettings& before,
                                                   const config::TSettings& after);

}  // namespace qmk::jobs
