// The audio jobs: an audio CD from the compilation's audio files (or from
// files named on the command line), and decoding audio files to WAV files.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compilation/queue_item.h"
#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::jobs {

// The tracks of a disc image (a CUE sheet) as the audio job burns them: each
// file of TAudioJobParams::files is a track from its index 1 on, with the
// silence before index 1 and its texts given here; the album texts stand
// for the settings'.
struct TImageTrack {
  uint32_t pauseFrames = 0;
  std::string title, performer, songwriter, isrc;
};
struct TImageLayout {
  std::string catalog, title, performer, songwriter;
  std::vector<TImageTrack> tracks;  // one per file
  // The image's own CD-Text packs (18 bytes each, checked), written as they
  // are instead of packs built from the texts above; empty for none.
  std::string cdTextPacks;
};

struct TAudioJobParams {
  // The compilation (its audio files are burned in tree order) ...
  std::unique_ptr<compilation::TQueueNode> tree;
  // ... or plain files, in order, when no tree is given.
  std::vector<std::string> files;
  uint32_t filesAdded = 0;
  uint32_t foldersAdded = 0;
  bool askConfirmations = true;
  std::optional<bool> overburn;
  std::optional<bool> trackAtOnce;  // empty: "1.33"
  std::optional<int> pauseMs;       // empty: "1.36"
  std::optional<double> speedFactor;  // empty: "5.2"
  std::optional<bool> eject;
  std::optional<bool> verify;  // read the tracks back and compare; empty: "1.60"
  // Set for a disc image: its pauses and CD-Text, written disc-at-once.
  std::optional<TImageLayout> image;
};
std::unique_ptr<TJob> MakeAudioJob(TDriveSession& drive, TAudioJobParams params);

struct TDecodedFile {
  std::string source;
  std::string wavPath;  // empty when it could not be decoded
  double seconds = -1;
};

struct TDecodeParams {
  std::vector<std::string> files;  // audio files and CD tracks ("V:\Track02.cda")
  std::string outFolder;
  // Receives each file's result as it is known.
  std::function<void(const TDecodedFile&)> onFile;
};
// `drive` may be null: CD tracks then fail one by one.
std::unique_ptr<TJob> MakeDecodeJob(TDriveSession* drive, TDecodeParams params);

}  // namespace qmk::jobs
