/*
 * Shared helpers that open and guard every disc job. They claim the drive and wait for a disc in
 * it, refuse a medium the engine will not write, map a medium type to a class number, and read the
 * progress check boxes with a script's fixed answers laid over them. ClaimReadyDrive comes first
 * in a job; RefuseUnwritable runs after the progress display is open, since it closes it on
 * refusal.
 */
#include "jobs/job_common.h"

#include <atomic>

#include "device/drive_answer_policy.h"
#include "jobs/drive_engines.h"
#include "jobs/texts.h"

namespace qmk::jobs {

std::unique_ptr<TDriveSession::TClaim> ClaimDrive(TDriveSession& drive, std::string& error) {
  return drive.TryClaim(&error);
}

std::optional<TJobResult> ClaimReadyDrive(TDriveSession& drive, IJobHost& host,
                                          std::unique_ptr<TDriveSession::TClaim>& claim, std::stop_token stop) {
  std::string error;
  claim = ClaimDrive(drive, error);
  // Without a claim the job fails with TryClaim's reason and never waits for the disc.
  if (!claim) return Failed(error);
  std::atomic<bool> aborted{false};
  // std::stop_callback runs at once when a stop was already requested, and unregisters when this
  // function returns. DiscReady only sees a plain flag.
  std::stop_callback onStop(stop, [&aborted] { aborted = true; });
  if (!drive.DiscReady(&aborted)) {
    // A stop is told apart from a drive that is not ready; only the latter shows a message box.
    if (aborted) {
      host.LogLine(device::kAbortedText);
      return Cancelled();
    }
    // A busy or failing drive is told as such, not as a missing disc.
    const std::string reason = drive.NotReadyReason().empty() ? Text(kInsertDisc) : drive.NotReadyReason();
    host.ShowMessage(reason);
    return Failed(reason);
  }
  return std::nullopt;
}

std::optional<TJobResult> RefuseUnwritable(TDriveSession& drive, uint8_t mediumType, IJobHost& host) {
  engine::TDiscForgePro& forge = drive.Engines().forge;
  // Three outcomes: no refusal lets the job go on; a refused simulation fails with its own text;
  // any other refusal fails as "no burner" or "not writable", with the erasable hint where it
  // applies.
  const engine::TWriteRefusal refusal = forge.CheckWritable(mediumType);
  if (refusal == engine::TWriteRefusal::kNone) return std::nullopt;
  if (refusal == engine::TWriteRefusal::kCannotSimulate) {
    host.LogLine(engine::kCannotSimulateText);
    host.ProgressClose();
    return Failed(engine::kCannotSimulateText);
  }
  const std::string reason =
      Text(refusal == engine::TWriteRefusal::kDriveCannotWrite ? kNoBurnerRecognised : kNotWritable);
  host.LogLine(reason);
  if (forge.IsMediumErasable()) host.LogLine(Text(kErasable));
  host.ProgressClose();
  return Failed(reason);
}

int MediumClass(uint8_t mediumType) {
  // Example: types 3 and 20 give 2, 4 to 11 give 3, 12 gives 4, and 13 to 19 give 6.
  if (mediumType < 4 || mediumType > 19) return 2;
  if (mediumType <= 11) return 3;
  if (mediumType == 12) return 4;
  return 6;
}

TProgressChoices ReadChoices(IJobHost& host, std::optional<bool> verify, std::optional<bool> eject) {
  TProgressChoices choices = host.ProgressChoices();
  // A script's fixed answer replaces what the check box says; shut-down always comes from the
  // display.
  if (verify) choices.verify = *verify;
  if (eject) choices.eject = *eject;
  return choices;
}

}  // namespace qmk::jobs
