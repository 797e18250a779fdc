// Images from discs: a data disc (its last session, or every track of the
// disc) read sector by sector into an ISO image file; a CD read raw into a
// BIN file with the CUE sheet its Q sub-channel and CD-Text describe.
#pragma once

#include <memory>
#include <string>

#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

// How often an unreadable sector is read before the job gives up on it.
constexpr int kSectorReadAttempts = 4;
// After this many unreadable sectors the disc is not read any further.
constexpr size_t kMaxReportedBadSectors = 32;

struct TReadImageParams {
  std::string imageFile;   // the ISO image or, ending in ".cue", the CUE sheet to create
  bool wholeDisc = false;  // every session from LBA 0, not just the last one
};

// Reads the data disc in `drive` into `imageFile`: written beside the final
// name and renamed into place once every sector was read. Returns the
// failure text (naming unreadable sectors by LBA), empty on success;
// `aborted` is set when the stop token ended it. `sectorsRead` (optional)
// receives the image's size in sectors.
std::string ReadDataDiscImage(TJobContext& context, TDriveSession& drive, const TReadImageParams& params,
                              bool* aborted, uint64_t* sectorsRead = nullptr);

// Whether `path` names a CUE sheet (".cue", any case).
bool IsCueImage(const std::string& path);

// Reads the CD in `drive` into "<name>.bin" (raw 2352-byte sectors from LBA
// 0 to the lead-out) and the CUE sheet `imageFile`: tracks and indexes from
// the Q sub-channel, CATALOG, ISRC and texts from the CD-Text packs. Both
// files are written beside their names and renamed into place.
std::string ReadCdImage(TJobContext& context, TDriveSession& drive, const TReadImageParams& params, bool* aborted,
                        uint64_t* sectorsRead = nullptr);

// Whether the disc in `drive` holds an audio track (a CD that is copied
// through BIN/CUE rather than an ISO image).
bool DiscHasAudioTracks(TDriveSession& drive);

std::unique_ptr<TJob> MakeReadImageJob(TDriveSession& drive, TReadImageParams params);

}  // namespace qmk::jobs
