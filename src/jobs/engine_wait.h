// Waiting on the job's worker for the data engine's completion event while
// publishing progress and passing a stop request on as an abort.
#pragma once

#include <atomic>

#include "jobs/job.h"

namespace qmk::engine {
class TDiscForgePro;
}
namespace qmk::platform {
class TQueueDispatcher;
}

namespace qmk::jobs {

enum class TEngineWork { kWrite, kVerify, kErase };

// Runs the engine's queued events until `done` is set. The first stop
// request calls Abort once; an erase runs on to its end, so its progress says
// it can no longer be stopped.
void WaitForEngine(TJobContext& context, engine::TDiscForgePro& forge, platform::TQueueDispatcher& dispatcher,
                   const std::atomic<bool>& done, TEngineWork work);

}  // namespace qmk::jobs
