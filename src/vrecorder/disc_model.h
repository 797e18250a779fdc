// The recorded structure of one medium: tracks, sessions, next writable
// addresses and the overhead a real disc spends between tracks and sessions.
#pragma once

#include <cstdint>
#include <vector>

#include "vrecorder/cd_audio_extras.h"
#include "vrecorder/media_catalog.h"

namespace qmk::vrecorder {

enum class TTrackState : uint8_t { kIncomplete = 0, kReserved = 1, kClosed = 2 };

struct TTrack {
  int number = 1;
  int session = 1;
  int64_t start = 0;     // first user block (on CD: index 1)
  int64_t pregap = 0;    // blocks before start that belong to the track (CD)
  int64_t reserved = 0;  // fixed size from RESERVE TRACK or a cue sheet; 0 = open-ended
  int64_t written = 0;   // blocks written from start
  int64_t padding = 0;   // blocks the drive adds on close (CD run-out, DVD/BD ECC padding)
  TTrackState state = TTrackState::kIncomplete;
  bool audio = false;
  uint8_t control = 0x4;  // Q sub-channel control nibble (4 = data)
  uint8_t dataMode = 1;   // 1 = mode 1 (2048 user bytes), 2 = mode 2 form 1

  int64_t Nwa() const { return start + written; }
  int64_t Size() const { return reserved > 0 ? reserved : written + padding; }
  int64_t End() const { return start + Size(); }
  bool Writable() const {
    return state != TTrackState::kClosed && (reserved == 0 || written < reserved);
  }
};

// One range of a disc-at-once layout: from `lba` up to the next range the
// sectors have `dataForm` (cue sheet data form byte).
struct TCueRange {
  int64_t lba = 0;
  uint8_t dataForm = 0;
};

struct TDisc {
  TMediaKind kind = TMediaKind::kNone;
  int64_t capacity = 0;        // user blocks of the blank medium
  bool formatted = false;      // overwritable media: formatted (or formatting in background)
  int bgFormat = 0;            // background format status: 0 none, 1 incomplete, 3 complete
  int64_t formattedBlocks = 0;
  bool restrictedOverwrite = false;  // DVD-RW in restricted overwrite mode
  bool daoOnly = false;              // DVD-RW after a minimal blank
  int closedSessions = 0;
  bool finalized = false;
  int64_t layerBreak = 0;  // DVD+R DL layer 0 size set by SEND DVD STRUCTURE, 0 = default
  int64_t highWater = 0;   // overwritable media: end of the highest written block
  std::vector<TTrack> tracks;
  // Disc-at-once in progress (CD after SEND CUE SHEET).
  std::vector<TCueRange> cue;
  int64_t daoCursor = 0;
  int64_t leadOutStart = 0;
  // CD-Text the host wrote into the lead-in of a disc-at-once CD.
  TLeadInText leadInText;

  const TMediaInfo& Info() const;
  TMediaFamily Family() const { return Info().family; }
  bool IsCd() const { return Family() == TMediaFamily::kCd; }
  bool IsOverwritable() const;  // random writes inside the formatted area
  bool IsSequential() const { return !IsOverwritable(); }
  uint16_t Profile() const;

  // READ DISC INFORMATION fields.
  int DiscStatus() const;        // 0 blank, 1 appendable, 2 complete, 3 others
  int LastSessionState() const;  // 0 empty, 1 incomplete, 3 complete
  int SessionCount() const;      // including an empty or incomplete last session
  bool HasOpenSession() const;   // the last session holds tracks and is not closed
  bool DaoActive() const { return !cue.empty(); }

  // The blank track after the last one where a new track would start, when
  // the disc still has room for one.
  bool HasInvisibleTrack() const;
  int64_t NextTrackStart() const;
  int TrackCount() const;  // recorded tracks plus the invisible one
  int FirstTrackInLastSession() const;
  // Index in `tracks` of the writable track whose NWA is `lba`, or -1.
  int WritableTrackAt(int64_t lba) const;
  // The track a block belongs to (including its pregap and padding), or -1.
  int TrackIndexOf(int64_t lba) const;
  // True when `lba` holds recorded user data.
  bool IsRecorded(int64_t lba) const;
  // End of the last recorded block on the disc (0 when blank).
  int64_t RecordedEnd() const;
  int64_t FreeBlocks() const;
  // Where the last session begins (its first track start), 0 when none.
  int64_t LastSessionStart() const;

  // Opens a new incomplete track at the invisible track's start.
  TTrack& StartTrack();
  // Closes one track: the drive pads it the way the medium needs.
  void CloseTrack(TTrack& track);
  // Closes the open session; `allowNext` leaves the disc appendable.
  void CloseSession(bool allowNext);
  // Back to a blank medium of the same kind.
  void Blank();
};

// Rounds up to a multiple of `unit`.
inline int64_t AlignUp(int64_t v, int64_t unit) { return (v + unit - 1) / unit * unit; }

// A freshly inserted medium.
TDisc NewDisc(TMediaKind kind, int64_t capacity);

}  // namespace qmk::vrecorder
