// Read-back verification of audio CDs: after an audio burn, and on its own
// for a disc already in the drive against the files it should hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

// Reads every track of the CD in `drive` and compares it with wavs[i]
// (CD-quality WAV files; names[i] is what the log calls the track's file).
// Logs the drive's read offset and a line per track; the progress shows
// the verify phase. Returns a failure text, empty when every track is exact.
std::string VerifyAudioDisc(TJobContext& context, TDriveSession& drive, const std::vector<std::string>& wavs,
                            const std::vector<std::string>& names, bool* aborted);

// verify-audio: decodes `files` into the WAV folder, then verifies the CD in
// the drive against them; the WAV files it made are removed.
std::unique_ptr<TJob> MakeAudioVerifyJob(TDriveSession& drive, std::vector<std::string> files);

}  // namespace qmk::jobs
