// Scratch files: the "temp" folder's plain files and the WAV files the
// program decoded for an audio CD. The program notes every WAV file it makes
// in a record inside "temp", so a clean-up never deletes a file the user put
// into the WAV folder.
#pragma once

#include <string>

namespace qmk::app {

constexpr const char* kScratchRecordName = "created-wav.lst";

// Notes `wavPath` as made by the program (called by whoever writes it).
bool RecordScratchWav(const std::string& tempFolder, const std::string& wavPath);

struct TScratchCleanup {
  int tempFilesDeleted = 0;
  int wavFilesDeleted = 0;
};

// Deletes the WAV files named in the record (regular ".wav" files of this
// user only), then every plain file directly in `tempFolder`. Folders of three
// characters or fewer (a root) are never cleaned.
TScratchCleanup CleanScratchFiles(const std::string& tempFolder);

}  // namespace qmk::app
