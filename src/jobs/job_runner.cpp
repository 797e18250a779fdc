/*
 * Runs one TJob at a time on a worker thread and keeps its latest progress and result. Start
 * publishes a first snapshot, makes a fresh stop source and hands the job a private copy of the
 * settings. When the job returns, the runner records what it changed, stores the result, clears
 * running_ and wakes WaitFor callers; last it calls `finished`. The destructor and Start detach
 * instead of joining when they run on the worker itself.
 */
#include "jobs/job_runner.h"

namespace qmk::jobs {

TJobRunner::~TJobRunner() {
  stop_.request_stop();
  if (worker_.joinable()) {
    // Joining the current thread would throw std::system_error, so a runner destroyed from its own
    // worker lets that thread finish alone.
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
}

bool TJobRunner::Start(std::unique_ptr<TJob> job, IJobHost& host, const config::TSettings& settings,
                       TFinished finished) {
  // exchange makes the check and the claim one step, so of two racing Start calls only one wins.
  if (running_.exchange(true)) return false;
  if (worker_.joinable()) {
    // A job started from the previous job's `finished` runs while that
    // worker is still returning: let the old thread end by itself.
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
  TJobProgress start;
  start.kind = job->Kind();
  start.phase = TJobPhase::kPreparing;
  board_.Publish(start);
  // A stop source that was asked to stop stays stopped, so each job gets a new one.
  stop_ = std::stop_source();
  worker_ = std::thread([this, job = std::move(job), &host, settings, stop = stop_.get_token(),
                         finished = std::move(finished)]() mutable {
    config::TSettings own = settings;
    TJobContext context{host, stop, board_, own};
    TJobResult result = job->Run(context);
    // A job that ends unsuccessfully after a stop request counts as aborted, whatever its own
    // result said.
    if (stop.stop_requested() && !result.success) result.aborted = true;
    // Compared against the copy taken at Start, so only the job's own changes are reported.
    result.changedSettings = ChangedSettings(settings, own);
    board_.Update([](TJobProgress& p) { p.phase = TJobPhase::kDone; });
    {
      std::lock_guard<std::mutex> guard(resultMutex_);
      result_ = result;
    }
    // The job object is destroyed before running_ drops, so a job started from `finished` or after
    // WaitFor never overlaps its destruction.
    job.reset();
    {
      // Cleared under endMutex_, so WaitFor cannot check the predicate between this change and the
      // notify and then miss the wake-up.
      std::lock_guard<std::mutex> guard(endMutex_);
      running_ = false;
    }
    ended_.notify_all();
    if (finished) finished(result);
  });
  return true;
}

void TJobRunner::RequestStop() { stop_.request_stop(); }

bool TJobRunner::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(endMutex_);
  return ended_.wait_for(lock, limit, [this] { return !running_.load(); });
}

TJobResult TJobRunner::Wait() {
  // From the worker itself (inside `finished`) there is no join; the result was already stored
  // before `finished` runs.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  std::lock_guard<std::mutex> guard(resultMutex_);
  return result_;
}

std::map<std::string, std::string> ChangedSettings(const config::TSettings& before,
                                                   const config::TSettings& after) {
  std::map<std::string, std::string> changed;
  // Only keys listed by SettingKeys are compared; the value from `after` is reported.
  for (const config::TSettingKey& key : config::SettingKeys()) {
    const std::string& value = after.Value(key.key);
    if (value != before.Value(key.key)) changed[key.key] = value;
  }
  return changed;
}

}  // namespace qmk::jobs
