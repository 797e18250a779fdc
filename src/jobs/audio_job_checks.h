// Checks of the audio CD job before anything is decoded or written: sources
// that cannot become tracks, the track limit of the format, a disc that is
// not blank.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/job_host.h"

namespace qmk::audio {
class TCueBurner;
}

namespace qmk::jobs {

// A CD holds tracks 1 to 99.
constexpr std::size_t kMaxAudioTracks = 99;

// Logs every source in `unusable` and, when there are any, asks whether the
// other files are to be burned (a host without a person answers No). Returns
// the text to fail the job with, or an empty text to go on.
std::string RefuseUnusableSources(IJobHost& host, const std::vector<std::string>& unusable);

// What keeps the disc in the drive from taking an audio CD written disc at
// once (it holds a track already, for example from a burn that was cut
// short); an empty text when nothing does. Only CD-R and CD-RW are looked
// at: other media get their own text later.
std::string AudioDiscProblem(audio::TCueBurner& burner, bool trackAtOnce);

}  // namespace qmk::jobs
