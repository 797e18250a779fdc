// The CD-Text of an audio CD: the album texts of the settings (as the audio
// job put them into the burner) and each track's title, performer,
// songwriter and ISRC from its source file's tags, the file's name standing
// in for a missing title.
#pragma once

#include <string>
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_burner.h"
#include "jobs/job_host.h"

namespace qmk::jobs {

// One track per source, in order.
audio::TCdTextAlbum AudioCdText(const audio::TCueBurner& burner, const std::vector<std::string>& sources);

// Gives the burner its packs for a disc-at-once burn; says in the log what
// cannot be written (track at once, a catalogue number that is no EAN/UPC,
// more text than the lead-in holds).
void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, const std::vector<std::string>& sources);

}  // namespace qmk::jobs
