// Small pieces every job shares: a failed or cancelled result, the drive
// claim, the progress phase.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "compilation/queue_item.h"
#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

inline TJobResult Failed(std::string errorText) {
  TJobResult result;
  result.errorText = std::move(errorText);
  return result;
}

// The person answered No, or asked the job to stop.
inline TJobResult Cancelled() {
  TJobResult result;
  result.aborted = true;
  return result;
}

inline TJobResult Succeeded() {
  TJobResult result;
  result.success = true;
  return result;
}

inline void SetPhase(TJobContext& context, TJobPhase phase) {
  context.progress.Update([phase](TJobProgress& p) { p.phase = phase; });
}

// The drive for the job's whole run; null with the reason in `error` when
// another job holds it.
std::unique_ptr<TDriveSession::TClaim> ClaimDrive(TDriveSession& drive, std::string& error);

// The start of every disc job: the drive claimed for the job and a disc
// ready in it ("Please insert a Disc!!!" otherwise). Returns the result to
// end the job with, or nothing when the job may go on.
// A stop request ends the wait for a busy or becoming-ready drive at once.
std::optional<TJobResult> ClaimReadyDrive(TDriveSession& drive, IJobHost& host,
                                          std::unique_ptr<TDriveSession::TClaim>& claim,
                                          std::stop_token stop = {});

// The medium class of the last disc written ("0.14").
int MediumClass(uint8_t mediumType);

// Before anything is written: a drive that cannot write `mediumType`, or a
// closed disc, ends the job with the matching text (logged, with "Medium is
// erasable" where it is); nullopt when the write may go ahead.
std::optional<TJobResult> RefuseUnwritable(TDriveSession& drive, uint8_t mediumType, IJobHost& host);

// What the progress display's check boxes say, with the script's fixed answers on top.
TProgressChoices ReadChoices(IJobHost& host, std::optional<bool> verify, std::optional<bool> eject);

}  // namespace qmk::jobs
