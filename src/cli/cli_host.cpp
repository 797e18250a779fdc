/*
 * Implements the terminal host and the helpers that the command-line commands share. TTerminalHost
 * writes job log lines to its stream and messages to stderr, and erases a visible progress line
 * before each one. LoadSettings reads the configuration file. SaveChangedSettings writes back only
 * the keys a job changed. OpenSession turns the global options into a drive request. RunJob starts
 * the job and polls it every 100 ms to redraw progress and to pass Ctrl+C or SIGTERM on as a
 * single stop request; afterwards it puts back the earlier signal handlers and saves the changed
 * settings.
 */
#include "cli/cli_host.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

#include "cli/progress_line.h"
#include "config/config_file.h"
#include "jobs/job_runner.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// Set by the signal handler, read by the waiting loop: nothing else happens
// inside the handler.
volatile std::sig_atomic_t gInterrupted = 0;
// The handler only stores the flag; RunJob's loop acts on it.
void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void TTerminalHost::LogLine(const std::string& text, bool timeStamp) {
  if (!log_) return;
  // The carriage return and the erase-line sequence clear the progress line so that the log text
  // starts on a clean line.
  if (progressVisible_) std::fputs("\r\033[K", stderr);
  if (timeStamp) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a local struct, so log calls from the job's thread share no static buffer.
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(log_, "%s - %s\n", stamp, platform::TerminalSafeText(text).c_str());
  } else {
    std::fprintf(log_, "%s\n", platform::TerminalSafeText(text).c_str());
  }
  // Each line is flushed at once, so the log stays current even if the process is killed.
  std::fflush(log_);
}

void TTerminalHost::ShowMessage(const std::string& text) {
  if (progressVisible_) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "%s\n", platform::TerminalSafeText(text).c_str());
}

config::TSettings LoadSettings() {
  config::TSettingsEnvironment env;
  env.programFolder = platform::ProgramFolder();
  config::TSettings settings(env);
  config::TConfigTable table;
  config::ReadConfigTable(config::ConfigFilePath(), table);
  settings.Apply(table);
  return settings;
}

void SaveChangedSettings(const jobs::TJobResult& result) {
  if (result.changedSettings.empty()) return;
  const std::string path = config::ConfigFilePath();
  config::TConfigTable table;
  // The whole file is loaded, only the changed keys are overwritten, and every other key is
  // written back as loaded.
  config::LoadConfigFile(path, table);
  for (const auto& [key, value] : result.changedSettings) table.WriteKey(key, value);
  config::SaveConfigFile(path, table);
}

bool OpenSession(const TGlobalOptions& options, const config::TSettings& settings, jobs::TDriveSession& session,
                 const std::string& command) {
  jobs::TDriveRequest request;
  request.aspiLibrary = options.aspiLibrary;
  // The option values 0, 1 and 2 become -1, 0 and 1 in the request.
  request.transportOrder = options.transportOrder == 0 ? -1 : options.transportOrder - 1;
  request.driveLetter = options.driveLetter;
  request.logFile = options.logFile;
  // Changes go to a copy, so the caller's settings stay as loaded.
  config::TSettings chosen = settings;
  // A script that names no drive gets the first writer, not the window's last choice.
  if (options.driveLetter.empty()) chosen.SetInt("1.44", 0);
  if (!session.Setup(chosen, request, {})) {
    std::cerr << "quillmark-cli " << command << ": " << platform::TerminalSafeText(session.SetupError()) << "\n";
    return false;
  }
  return true;
}

jobs::TJobResult RunJob(const TGlobalOptions& options, std::unique_ptr<jobs::TJob> job, TTerminalHost& host,
                        const config::TSettings& settings) {
  TProgressLine progress(ShowProgress(options));
  jobs::TJobRunner runner;
  // The flag is cleared so that an interrupt from an earlier job does not stop this one.
  gInterrupted = 0;
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  runner.Start(std::move(job), host, settings);
  bool stopAsked = false;
  // The progress line is redrawn every tenth of a second; the job's end
  // wakes the wait at once.
  while (!runner.WaitFor(std::chrono::milliseconds(100))) {
    // stopAsked makes sure RequestStop is sent once, however many signals arrive.
    if (gInterrupted && !stopAsked) {
      runner.RequestStop();
      stopAsked = true;
    }
    const jobs::TJobProgress p = runner.Snapshot();
    if (p.total > 0 && (p.phase == jobs::TJobPhase::kWriting || p.phase == jobs::TJobPhase::kVerifying ||
                        p.phase == jobs::TJobPhase::kDecoding)) {
      // Counts are converted to 2048-byte units: 10 done units of 2352 bytes give 11. The drive
      // buffer level is shown only while writing, and -1 otherwise.
      const uint64_t done = p.done * p.unit / 2048, total = p.total * p.unit / 2048;
      progress.Update(done, total, p.phase == jobs::TJobPhase::kWriting ? p.driveBufferPercent : -1);
      host.SetProgressVisible(ShowProgress(options));
    }
  }
  jobs::TJobResult result = runner.Wait();
  progress.Finish();
  host.SetProgressVisible(false);
  // The earlier handlers are restored only after the job has ended, so a late Ctrl+C still goes to
  // this job.
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  SaveChangedSettings(result);
  return result;
}

}  // namespace qmk::cli
