// The data disc jobs: burn the compilation, build an ISO image file from
// it, burn an ISO image file, erase a rewritable disc.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "compilation/queue_item.h"
#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

// Options of the image that the settings do not carry (the command line's).
struct TImageOverrides {
  std::optional<std::string> volumeId;  // used as it stands, no placeholders
  std::optional<bool> joliet;
  std::optional<bool> iso9660v1999;
  std::optional<bool> udfBridge;
  std::optional<bool> rockRidge;
  std::optional<bool> rockRidgeBackup;  // owners and permissions as they are ("backup") or shared
  std::optional<bool> followLinks;      // symbolic links written as what they point at
  std::optional<int> cacheMiB;
  std::string bootImage;  // empty: none
  std::optional<bool> finalize;
  std::optional<double> speedFactor;  // a factor of 1X; 0 the drive's maximum
  bool testWrite = false;
};

struct TDataJobParams {
  // The compilation to write; the job works on this copy.
  std::unique_ptr<compilation::TQueueNode> tree;
  uint32_t filesAdded = 0;  // counters of the last bulk add (volume name placeholders)
  uint32_t foldersAdded = 0;
  // Where the image goes; empty burns a disc.
  std::string imageFile;
  // Number of the earlier session to import; 0 none, -1 the last one.
  int importSession = 0;
  TImageOverrides overrides;
  // The volume name a loaded project brought; used when the volume name
  // field ("5.1") is blank and no override is given.
  std::string projectVolumeName;
  // The CLI answers the confirmations itself; the windows ask.
  bool askConfirmations = true;
  // A failing free-space check ends the job unless overburning is allowed
  // (the windows ask instead).
  std::optional<bool> overburn;
  // Verify and eject when the progress display has no check boxes to read.
  std::optional<bool> verify;
  std::optional<bool> eject;
};

// False with the reason when `path` cannot serve as an El Torito boot image
// (not a regular file, unreadable, or not 2048, 1228800, 1474560 or 2949120
// bytes long).
bool CheckBootImage(const std::string& path, std::string& error);

// Data burn (imageFile empty) or image build. `drive` may be null for an
// image build.
std::unique_ptr<TJob> MakeDataJob(TDriveSession* drive, TDataJobParams params);

struct TBurnImageParams {
  std::string imageFile;
  std::optional<double> speedFactor;
  bool askConfirmation = true;
  std::optional<bool> eject;
};
std::unique_ptr<TJob> MakeBurnImageJob(TDriveSession& drive, TBurnImageParams params);

struct TEraseParams {
  std::optional<bool> quick;  // empty: "1.12"
  bool askConfirmation = true;
  std::optional<bool> eject;
};
std::unique_ptr<TJob> MakeEraseJob(TDriveSession& drive, TEraseParams params);

}  // namespace qmk::jobs
