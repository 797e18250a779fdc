// A job: one unit of work that a front end starts, watches and may cancel.
// It runs on its own worker (TJobRunner), talks to the person only through
// its IJobHost, publishes progress on a TProgressBoard and ends with a
// TJobResult.
#pragma once

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>

#include "config/settings.h"
#include "jobs/job_host.h"
#include "jobs/job_progress.h"

namespace qmk::jobs {

struct TJobResult {
  bool success = false;    // decided by the job, never by an empty error text
  bool aborted = false;    // the person stopped it
  std::string errorText;   // the reason of a failure, for a script's stderr
  bool shutDown = false;   // the shut-down box was ticked at a successful end
  uint64_t sectors = 0;    // size of the volume written or built, in 2048-byte sectors
  // Settings the job changed (counters, remembered answers, a moved WAV
  // folder): the front end takes them over and saves them once.
  std::map<std::string, std::string> changedSettings;
};

struct TJobContext {
  IJobHost& host;
  std::stop_token stop;
  TProgressBoard& progress;
  // The job's own copy of the settings; see TJobResult::changedSettings.
  config::TSettings& settings;
};

class TJob {
 public:
  virtual ~TJob() = default;
  virtual TJobKind Kind() const = 0;
  virtual TJobResult Run(TJobContext& context) = 0;
};

}  // namespace qmk::jobs
