// The cue sheet (SEND CUE SHEET entries) and the write queue of an audio
// burn, built from the track list alone; no drive is involved.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/cd/track_list.h"
#include "audio/device/scsi_device.h"

namespace qmk::audio {

constexpr int kMaxCueEntries = 256;
constexpr int kMaxQueueEntries = 256;

using TCueEntry = std::array<uint8_t, 8>;

enum TQueueKind : uint8_t { kKindPregap = 5, kKindPostgap = 6, kKindIndexData = 7 };

struct TFilesQueEntry {
  std::string fileName;  // empty: zero bytes
  uint8_t kind = 0;
  uint8_t trackType = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint8_t trackEnd = 0;
  uint8_t pregapFlag = 0;
  // Bytes of `length` that come from the file; the rest reads as silence.
  uint64_t readable = kUnmeasured;
};

struct TCueBuild {
  // 0 built, -1 no file, -2 a file without tracks, -3 more entries than the
  // drive's cue sheet or the queue can hold.
  int result = 0;
  std::vector<TCueEntry> cueSheet;
  std::vector<TFilesQueEntry> queue;
  uint64_t totalBytes = 0;
  int trackCount = 0;
};

uint8_t CtlAdr(const TTrack& track);
uint32_t SectorSize(uint8_t trackType);
// Minute, second and frame of an absolute frame number.
void FrameToMsf(uint32_t frame, uint8_t* m, uint8_t* s, uint8_t* f);

TCueBuild BuildCueSheet(const std::vector<TFiles>& files, TWriteMethod method);

// The track being sent when `bytesSent` bytes of the queue have gone to the
// drive: its file and its number on the disc (from 1). Silence before a
// track (the lead-in, a pause) counts as that track's, a gap after a track
// as its own. Empty, number 0, for an empty queue. The cache reads ahead of
// the drive, so its current file may be tracks further on.
struct TTrackAt {
  std::string file;
  uint32_t number = 0;
};
TTrackAt TrackAtByte(const TCueBuild& cue, uint64_t bytesSent);

}  // namespace qmk::audio
