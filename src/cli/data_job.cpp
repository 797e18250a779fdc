/*
 * Holds what the headless data, image and erase commands share: a TDiscForgePro component whose
 * events run through a queue dispatcher, settings built from the program folder and then the
 * configuration file, and a claim on the drive. ClaimDrive reads the identity of the drive that
 * OpenDrive selected, so it needs OpenDrive first. Wait pumps the dispatcher until the caller's
 * flag is set, turning Ctrl+C into Abort and drawing progress. The speed helpers convert between
 * the drive's KB/s and factors of OneXSpeed.
 */
#include "cli/data_job.h"
#include "cli/device_request.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "cli/interrupt_scope.h"
#include "cli/progress_line.h"
#include "config/config_file.h"
#include "device/transport_choice.h"
#include "localization/language_text.h"
#include "platform/program_folder.h"

namespace qmk::cli {

// Any medium code outside the two ranges, unknown ones included, falls back to 176.46 KB/s.
double OneXSpeed(uint8_t medium) {
  if (medium >= 4 && medium <= 12) return 1385.0;
  if (medium >= 13 && medium <= 19) return 4495.5;
  return 176.46;
}

TDataJob::TDataJob(const TGlobalOptions& options)
    : options_(options), forge_(std::make_unique<engine::TDiscForgePro>(&dispatcher_)) {
  config::TSettingsEnvironment env;
  env.programFolder = platform::ProgramFolder();
  settings_ = config::TSettings(env);
  // QMK_DRIVE_POLL_MS shortens the waits for a drive that is busy or not
  // ready (the virtual recorder in tests answers at once).
  if (const char* poll = std::getenv("QMK_DRIVE_POLL_MS"); poll && *poll) {
    // atoi turns a non-number into 0, which is ignored like a negative value. Example: 20 sets the
    // not-ready poll and the busy, reset and write-retry waits to 20; 500 sets the poll to 500 but
    // caps the other three at 100.
    int ms = std::atoi(poll);
    if (ms > 0) {
      engine::TRetryTiming& t = forge_->retryTiming;
      t.notReadyPollMs = ms;
      t.busyMs = t.resetMs = t.writeRetryMs = std::min(ms, 100);
    }
  }
  // QMK_DRIVE_DEADLINE_MS bounds how long a busy or not-ready drive is waited for.
  if (const char* deadline = std::getenv("QMK_DRIVE_DEADLINE_MS"); deadline && *deadline) {
    // The busy and the ready deadline both take the same value; 0 or a non-number keeps the
    // defaults.
    if (int ms = std::atoi(deadline); ms > 0) forge_->retryTiming.busyDeadlineMs = forge_->retryTiming.readyDeadlineMs = ms;
  }
}

TDataJob::~TDataJob() = default;

void TDataJob::LoadSettings() {
  config::TConfigTable table;
  std::string bytes;
  // When the file cannot be read, an empty table is still applied.
  if (config::ReadWholeFile(config::ConfigFilePath(), bytes)) table.Load(bytes);
  settings_.Apply(table);
}

bool TDataJob::OpenDrive(const std::string& command) {
  const device::TDataDeviceRequest request = DataDeviceRequest(options_);
  std::string error;
  if (!device::OpenDataDevice(forge_->Device(), request, &error)) {
    std::cerr << "quillmark-cli " << command << ": " << error << "\n";
    return false;
  }
  return true;
}

bool TDataJob::ClaimDrive(const std::string& command) {
  std::string error;
  // Uses the drive OpenDrive selected, so OpenDrive must run first.
  if (claim_.Acquire(forge_->Device().SelectedDriveIdentity(), &error)) return true;
  std::cerr << "quillmark-cli " << command << ": " << error << "\n";
  return false;
}

bool TDataJob::DiscReady() {
  // A drive that just got its disc reports a unit attention, then "becoming
  // ready" for a while; a busy drive answers later.
  const engine::TRetryTiming& t = forge_->retryTiming;
  // Example: a poll of 2000 and a deadline of 60000 become 500 and 20000, so this wait lasts at
  // most about 20 s even when the environment allows longer.
  const int pollMs = std::min(t.notReadyPollMs, 500);
  const int deadlineMs = std::min(20000, t.busyDeadlineMs);
  std::string reason;
  if (forge_->Device().WaitForDisc({pollMs, pollMs, deadlineMs, deadlineMs}, nullptr, &reason)) return true;
  // An empty reason from the device falls back to the fixed localized text.
  notReadyText_ = reason.empty() ? Text("11", "66") : reason;
  return false;
}

bool TDataJob::MediumWritable(uint8_t medium) {
  const engine::TWriteRefusal refusal = forge_->CheckWritable(medium);
  if (refusal == engine::TWriteRefusal::kNone) return true;
  // A drive that cannot write picks one text and every other refusal another; the erasable hint is
  // only logged, not written to stderr.
  const std::string reason = Text("11", refusal == engine::TWriteRefusal::kDriveCannotWrite ? "69" : "51");
  Log(reason);
  if (forge_->IsMediumErasable()) Log(Text("11", "52"));
  std::cerr << reason << "\n";
  return false;
}

void TDataJob::Log(const std::string& text) const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r keeps the conversion off localtime's shared buffer; 16 bytes hold the eight
  // characters of hh:mm:ss and the terminator, and endl flushes each line.
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::cout << stamp << " - " << text << std::endl;
}

std::string TDataJob::Text(const char* section, const char* key, const std::vector<std::string>& values) const {
  return localization::GetLanguageTextWithValues(section, key, values);
}

void TDataJob::Wait(const std::atomic<bool>& done, bool verifying) {
  TProgressLine progress(ShowProgress(options_));
  TInterruptScope interrupts;
  dispatcher_.RunUntil(
      [&] {
        engine::TDiscForgePro& f = *forge_;
        // The flag is checked on each pass, so an interrupt aborts the forge from this thread
        // rather than from the signal handler.
        if (interrupts.Take()) f.Abort();
        if (verifying) {
          progress.Update(f.SectorsVerified(), f.ImageSectors());
        } else {
          uint32_t size = f.GetBufferSize();
          // Computed in 64 bits so a large buffer cannot overflow. Example: 3000000 used of
          // 4000000 gives 75. A size of 0 gives -1, which hides the buffer figure.
          int buffer = size ? static_cast<int>(uint64_t{f.GetBufferUsed()} * 100 / size) : -1;
          progress.Update(f.SectorsWritten(), f.ImageSectors(), buffer);
        }
        return done.load();
      },
      250);
  // Once the flag is set, the job is waited for and any events it posted at the end are run before
  // the line is cleared.
  forge_->WaitForJob();
  dispatcher_.RunPending();
  progress.Finish();
}

std::string TDataJob::SpeedFactor(uint8_t medium) const {
  // Example: 5540 KB/s on medium code 5 is 5540 / 1385 = 4, giving "4"; lround sends 4.5 away from
  // zero to "5".
  double speed = forge_->Device().GetCurrentWriteSpeed() / OneXSpeed(medium);
  return std::to_string(static_cast<long>(std::lround(speed)));
}

void TDataJob::ApplySpeed(double factor, uint8_t medium) {
  // 0 asks for the drive's maximum.
  uint16_t kbs = factor <= 0 ? 0xFFFF : static_cast<uint16_t>(std::min(65534.0, factor * OneXSpeed(medium)));
  forge_->SetSpeeds(0xFFFF, kbs);
}

void TDataJob::CountUp(const std::vector<std::string>& keys) {
  const std::string path = config::ConfigFilePath();
  config::TConfigTable table;
  // The file is read again rather than rebuilt from the settings, so only the counted keys change
  // in it; each key rises by one both in memory and on disk.
  config::LoadConfigFile(path, table);
  for (const auto& key : keys) {
    settings_.SetInt(key, settings_.Int(key) + 1);
    table.WriteKey(key, settings_.Value(key));
  }
  config::SaveConfigFile(path, table);
}

}  // namespace qmk::cli
