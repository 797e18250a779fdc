// The command-line tool as a host of the shared jobs: log lines on a
// stream, messages and errors on stderr, the progress line, Ctrl+C as a stop
// request, the settings read from and saved to the configuration file.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_command.h"
#include "config/settings.h"
#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::cli {

class TTerminalHost : public jobs::IJobHost {
 public:
  // `log` receives the job's log lines (null: none). Scripts give their
  // answers up front, so every question is answered Yes except plain Yes/No
  // questions (overburn), which the jobs take from their parameters.
  explicit TTerminalHost(std::FILE* log) : log_(log) {}

  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest&) override { return {true, false}; }
  void LogLine(const std::string& text, bool timeStamp = true) override;
  void LogHelpLink(const std::string&, jobs::THelpCategory) override {}
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string&) override { return false; }
  void SetStatusText(const std::string&) override {}
  void ProgressOpen(jobs::TJobKind, const jobs::TProgressOptions&) override {}
  jobs::TProgressChoices ProgressChoices() override { return {}; }
  void ProgressClose() override {}

  // Clears the progress line before a log line goes out.
  void SetProgressVisible(bool visible) { progressVisible_ = visible; }

 private:
  std::FILE* log_;
  // Set by the waiting thread, read by the job's thread as it logs.
  std::atomic<bool> progressVisible_{false};
};

// The configuration as the program keeps it.
config::TSettings LoadSettings();
// Writes the keys a job changed into the configuration file.
void SaveChangedSettings(const jobs::TJobResult& result);

// Sets up the drive session the global options ask for; false with the
// reason on stderr ("quillmark-cli COMMAND: ...").
bool OpenSession(const TGlobalOptions& options, const config::TSettings& settings, jobs::TDriveSession& session,
                 const std::string& command);

// Runs `job` to its end, drawing the progress line while it runs; Ctrl+C
// or SIGTERM asks it to stop. The changed settings are saved.
jobs::TJobResult RunJob(const TGlobalOptions& options, std::unique_ptr<jobs::TJob> job, TTerminalHost& host,
                        const config::TSettings& settings);

}  // namespace qmk::cli
