// What the headless data, image and erase jobs share: the settings, the
// component with its drive, the time-stamped log and waiting for the
// engine's completion events.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "config/settings.h"
#include "device/drive_claim.h"
#include "engine/component/disc_forge_pro.h"
#include "platform/dispatcher.h"

namespace qmk::cli {

class TDataJob {
 public:
  explicit TDataJob(const TGlobalOptions& options);
  ~TDataJob();

  // Loads the configuration; the command-line options override it later.
  void LoadSettings();
  // Finds the drive; false with the reason on stderr.
  bool OpenDrive(const std::string& command);
  // Claims the selected drive for this job (released when the job object
  // goes); false with "drive in use" on stderr when another job has it.
  bool ClaimDrive(const std::string& command);
  // The disc-ready check: a drive that is not ready gets its tray loaded
  // once. Logs nothing; false when still not ready, with the reason in
  // NotReadyText ("Please insert a Disc!!!" only when there is no disc).
  bool DiscReady();
  const std::string& NotReadyText() const { return notReadyText_; }

  // Before anything is written: false, with the reason logged and on
  // stderr, when the drive cannot write the medium or the disc is closed.
  bool MediumWritable(uint8_t medium);

  // "hh:mm:ss - text" on stdout.
  void Log(const std::string& text) const;
  std::string Text(const char* section, const char* key, const std::vector<std::string>& values = {}) const;

  // Runs the dispatcher, drawing progress, until `done`; Ctrl+C aborts the job.
  void Wait(const std::atomic<bool>& done, bool verifying = false);

  // The speed factor text of a medium for the speed read back.
  std::string SpeedFactor(uint8_t medium) const;
  // Applies --speed X (a factor of 1X of the medium) to the drive.
  void ApplySpeed(double factor, uint8_t medium);

  // Adds 1 to integer settings and saves the configuration.
  void CountUp(const std::vector<std::string>& keys);

  engine::TDiscForgePro& Forge() { return *forge_; }
  config::TSettings& Settings() { return settings_; }
  const TGlobalOptions& Options() const { return options_; }

 private:
  const TGlobalOptions& options_;
  // Declared before the component: released only after its threads ended.
  device::TDriveClaim claim_;
  platform::TQueueDispatcher dispatcher_;
  std::unique_ptr<engine::TDiscForgePro> forge_;
  config::TSettings settings_;
  std::string notReadyText_;
};

// KB/s of 1X for a medium type.
double OneXSpeed(uint8_t medium);

}  // namespace qmk::cli
