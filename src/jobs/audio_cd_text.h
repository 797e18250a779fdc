// The CD-Text of an audio CD: the album texts of the settings (as the audio
// job put them into the burner) and each track's title, performer,
// songwriter and ISRC from its source file's tags, the file's name standing
// in for a missing title.
#pragma once

#include <string>
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_burner.h"
#include "compilation/queue_item.h"
#include "jobs/job_host.h"

namespace qmk::jobs {

// The user's edits of each track: `sources` are the files that became
// tracks, in tree order (files that could not be decoded left out); the
// edits are those of the tree's audio files, matched in the same order.
// Without a tree every track keeps its tags and the set pause.
std::vector<compilation::TTrackEdit> TrackEditsFor(const compilation::TQueueNode* tree,
                                                   const std::vector<std::string>& sources);

// Each track's pause in frames: its own when set, else `pauseMs`.
std::vector<uint32_t> TrackPauseFrames(const std::vector<compilation::TTrackEdit>& edits, int pauseMs);

// One track per source, in order; a track's edited title and performer
// stand before its tags.
audio::TCdTextAlbum AudioCdText(const audio::TCueBurner& burner, const std::vector<std::string>& sources,
                                const std::vector<compilation::TTrackEdit>& edits = {});

// Gives the burner its packs for a disc-at-once burn; says in the log what
// cannot be written (track at once, a catalogue number that is no EAN/UPC,
// more text than the lead-in holds).
void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, const std::vector<std::string>& sources,
                   const std::vector<compilation::TTrackEdit>& edits = {});
// The same for texts given whole (a disc image's).
void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, audio::TCdTextAlbum album);

}  // namespace qmk::jobs
