#include "jobs/job_common.h"

#include "jobs/texts.h"

namespace qmk::jobs {

std::unique_ptr<TDriveSession::TClaim> ClaimDrive(TDriveSession& drive, std::string& error) {
  auto claim = drive.TryClaim();
  if (!claim) error = "The drive is in use by another job";
  return claim;
}

std::optional<TJobResult> ClaimReadyDrive(TDriveSession& drive, IJobHost& host,
                                          std::unique_ptr<TDriveSession::TClaim>& claim) {
  std::string error;
  claim = ClaimDrive(drive, error);
  if (!claim) return Failed(error);
  if (!drive.DiscReady()) {
    host.ShowMessage(Text(kInsertDisc));
    return Failed(Text(kInsertDisc));
  }
  return std::nullopt;
}

int MediumClass(uint8_t mediumType) {
  if (mediumType < 4 || mediumType > 19) return 2;
  if (mediumType <= 11) return 3;
  if (mediumType == 12) return 4;
  return 6;
}

TProgressChoices ReadChoices(IJobHost& host, std::optional<bool> verify, std::optional<bool> eject) {
  TProgressChoices choices = host.ProgressChoices();
  if (verify) choices.verify = *verify;
  if (eject) choices.eject = *eject;
  return choices;
}

}  // namespace qmk::jobs
