// Burning a CUE sheet: its audio tracks, taken from BIN files and from WAVE,
// FLAC, MP3 and the other audio files the decoder reads, written
// disc-at-once with their pauses and CD-Text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

struct TCueImageParams {
  std::string cueFile;
  std::optional<double> speedFactor;
  bool askConfirmations = true;
  std::optional<bool> eject;
  std::optional<bool> verify;
};

std::unique_ptr<TJob> MakeCueImageJob(TDriveSession& drive, TCueImageParams params);

}  // namespace qmk::jobs
