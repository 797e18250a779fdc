// Copying a disc: read into an image in a temporary folder, then written to
// as many blank discs as asked, each verified against the image when asked.
// With one drive the source is ejected and a blank disc asked for; with two
// the first copy goes to the disc already in the target drive.
#pragma once

#include <memory>
#include <optional>

#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

struct TCopyParams {
  int copies = 1;
  bool verify = false;
  std::optional<double> speedFactor;
  bool askConfirmations = true;
};

// `target` null (or the source itself): one drive, through the image.
std::unique_ptr<TJob> MakeCopyJob(TDriveSession& source, TDriveSession* target, TCopyParams params);

}  // namespace qmk::jobs
