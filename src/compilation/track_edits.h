// The track list edits of a compilation (titles, performers, pauses of its
// audio files) as a record of their own in the project file, so that a
// reader that knows only the tree and the volume name skips them.
//
// The record is text, one line per edited file:
//   N <tab> pause in ms (-1: the setting) <tab> title <tab> performer
// N counting the file items of the tree in tree order from 0.
#pragma once

#include <string>
#include <string_view>

#include "compilation/queue_item.h"

namespace qmk::compilation {

// Empty when no file of the tree has an edit.
std::string WriteTrackEdits(const TQueueNode& root);
// Puts the edits on the file items they name; lines that name no file or
// do not parse are skipped.
void ApplyTrackEdits(TQueueNode& root, std::string_view text);

}  // namespace qmk::compilation
