/*
 * Derives what a drive reports about a medium from the track list and session counters in TDisc,
 * and updates them as tracks and sessions open and close. NextTrackStart adds the family's gap
 * after the last track's end, and StartTrack, HasInvisibleTrack and FreeBlocks build on it.
 * Overwritable media ignore the track list and answer from formatted, formattedBlocks and
 * highWater. CloseSession pads every track of the open session through CloseTrack, then counts the
 * session as closed.
 */
#include "vrecorder/disc_model.h"

#include <algorithm>

namespace qmk::vrecorder {

namespace {

// CD: a closed session is followed by its lead-out (6750 blocks for the first
// session, 2250 after that), the next session's lead-in (4500) and the first
// track's pregap (150); tracks inside a session are 150 blocks apart.
constexpr int64_t kCdFirstSessionGap = 6750 + 4500 + 150;
// After the first session the gap is 11400 blocks, and after later sessions 6900.
constexpr int64_t kCdNextSessionGap = 2250 + 4500 + 150;
constexpr int64_t kCdTrackPregap = 150;
constexpr int64_t kCdDataRunOut = 2;  // run-out blocks after a track-at-once data track

// DVD-R/-RW: closing a session writes a border zone, the first one larger.
constexpr int64_t kDvdMinusFirstBorder = 16384 + 1024;
constexpr int64_t kDvdMinusNextBorder = 3072 + 1024;
// DVD+R: a session closure plus the next session's intro.
constexpr int64_t kDvdPlusSessionGap = 1536;

constexpr int64_t kDvdEccBlock = 16;
constexpr int64_t kBdCluster = 32;

}  // namespace

// An unknown kind falls back to the first catalog entry, so a reference is always returned.
const TMediaInfo& TDisc::Info() const {
  const TMediaInfo* info = FindMedia(kind);
  return info ? *info : AllMedia().front();
}

bool TDisc::IsOverwritable() const {
  switch (kind) {
    case TMediaKind::kDvdPlusRw:
    case TMediaKind::kDvdRam:
    case TMediaKind::kBdRe:
      return true;
    case TMediaKind::kDvdRw:
      return restrictedOverwrite;
    default:
      return false;
  }
}

uint16_t TDisc::Profile() const {
  // DVD-RW reports one of two profiles by its mode; every other kind takes the catalog profile.
  if (kind == TMediaKind::kDvdRw) return restrictedOverwrite ? kProfileDvdRwRestricted : kProfileDvdRwSeq;
  return Info().profile;
}

int TDisc::DiscStatus() const {
  if (IsOverwritable()) {
    // Formatted DVD-RAM and BD-RE report 3, formatted DVD+RW and restricted-overwrite DVD-RW
    // report 2, and unformatted media report 0.
    if (kind == TMediaKind::kDvdRam || kind == TMediaKind::kBdRe) return formatted ? 3 : 0;
    return formatted ? 2 : 0;
  }
  if (tracks.empty()) return 0;
  return finalized ? 2 : 1;
}

int TDisc::LastSessionState() const {
  if (IsOverwritable()) return formatted ? 3 : 0;
  if (tracks.empty()) return 0;
  if (finalized) return 3;
  return HasOpenSession() ? 1 : 0;
}

int TDisc::SessionCount() const {
  if (IsOverwritable()) return 1;
  // An appendable disc also counts its open or empty next session; a finalized one does not.
  return finalized ? closedSessions : closedSessions + 1;
}

bool TDisc::HasOpenSession() const {
  // A track is in an open session when its session number exceeds closedSessions.
  return !tracks.empty() && tracks.back().session > closedSessions;
}

// For example, on a CD the last track starts at 0 with 1000 written and 2 padding, and session 1
// is closed. End is 1002 and the next start is 1002 + 11400 = 12402. If the session were open, the
// next start would be 1152.
int64_t TDisc::NextTrackStart() const {
  if (tracks.empty()) return 0;
  const TTrack& last = tracks.back();
  int64_t end = last.End();
  bool sessionClosed = last.session <= closedSessions;
  switch (Family()) {
    case TMediaFamily::kCd:
      if (!sessionClosed) return end + kCdTrackPregap;
      return end + (closedSessions == 1 ? kCdFirstSessionGap : kCdNextSessionGap);
    case TMediaFamily::kDvd: {
      // On DVD, an end of 1000 aligns up to 1008 before any border is added.
      int64_t aligned = AlignUp(end, kDvdEccBlock);
      if (!sessionClosed) return aligned;
      if (kind == TMediaKind::kDvdR || kind == TMediaKind::kDvdRw)
        return aligned + (closedSessions == 1 ? kDvdMinusFirstBorder : kDvdMinusNextBorder);
      return aligned + kDvdPlusSessionGap;
    }
    case TMediaFamily::kBd:
      // BD adds no session gap, only cluster alignment.
      return AlignUp(end, kBdCluster);
  }
  return end;
}

bool TDisc::HasInvisibleTrack() const {
  if (IsOverwritable() || finalized || DaoActive()) return false;
  if (!tracks.empty()) {
    const TTrack& last = tracks.back();
    // An open-ended incomplete track is still being written and takes the rest of the disc, so no
    // invisible track follows it.
    if (last.state == TTrackState::kIncomplete && last.reserved == 0) return false;
  }
  return NextTrackStart() < capacity;
}

int TDisc::TrackCount() const {
  if (IsOverwritable()) return 1;
  return static_cast<int>(tracks.size()) + (HasInvisibleTrack() ? 1 : 0);
}

int TDisc::FirstTrackInLastSession() const {
  if (IsOverwritable()) return 1;
  // With no open session on a disc that is not finalized, the last session is the empty next one,
  // whose first track would be tracks.size() + 1.
  int lastSession = HasOpenSession() || finalized ? tracks.back().session : 0;
  if (lastSession > 0) {
    for (const TTrack& t : tracks) {
      if (t.session == lastSession) return t.number;
    }
  }
  return static_cast<int>(tracks.size()) + 1;
}

int TDisc::WritableTrackAt(int64_t lba) const {
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TTrack& t = tracks[i];
    // Only a track in an open session accepts a sequential write, and only at its exact NWA.
    if (t.session > closedSessions && t.Writable() && t.Nwa() == lba) return static_cast<int>(i);
  }
  return -1;
}

int TDisc::TrackIndexOf(int64_t lba) const {
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TTrack& t = tracks[i];
    // The span runs from the pregap's first block to the later of End and Nwa, so pregap and
    // padding blocks map to their track.
    if (lba >= t.start - t.pregap && lba < std::max(t.End(), t.Nwa())) return static_cast<int>(i);
  }
  return -1;
}

bool TDisc::IsRecorded(int64_t lba) const {
  if (IsOverwritable()) return formatted && lba >= 0 && lba < formattedBlocks;
  int i = TrackIndexOf(lba);
  if (i < 0) return false;
  const TTrack& t = tracks[i];
  // Pregap blocks of a track holding data count as recorded because they lie below its NWA.
  return t.written > 0 && lba < t.Nwa();
}

int64_t TDisc::RecordedEnd() const {
  if (IsOverwritable()) return highWater;
  int64_t end = 0;
  for (const TTrack& t : tracks) {
    if (t.written > 0) end = std::max(end, t.Nwa());
  }
  return end;
}

int64_t TDisc::FreeBlocks() const {
  // Without an invisible track this is 0, even if a reserved track still has room.
  if (!HasInvisibleTrack()) return 0;
  return capacity - NextTrackStart();
}

int64_t TDisc::LastSessionStart() const {
  if (tracks.empty()) return 0;
  int session = tracks.back().session;
  for (const TTrack& t : tracks) {
    // Returns the start of the first listed track that shares the last track's session.
    if (t.session == session) return t.start;
  }
  return 0;
}

TTrack& TDisc::StartTrack() {
  TTrack t;
  // The number follows list position, and the session is the one after the last closed one.
  t.number = static_cast<int>(tracks.size()) + 1;
  t.session = closedSessions + 1;
  t.start = NextTrackStart();
  // CD tracks get a 150-block pregap; other media get none.
  t.pregap = IsCd() ? kCdTrackPregap : 0;
  tracks.push_back(t);
  return tracks.back();
}

void TDisc::CloseTrack(TTrack& track) {
  if (track.state == TTrackState::kClosed) return;
  // Reserved tracks keep their fixed size with no padding. On DVD, 1000 written blocks get 8
  // padding blocks.
  if (track.reserved == 0) {
    switch (Family()) {
      case TMediaFamily::kCd:
        // Audio tracks get no run-out; data tracks get 2 blocks.
        track.padding = track.audio ? 0 : kCdDataRunOut;
        break;
      case TMediaFamily::kDvd:
        track.padding = AlignUp(track.written, kDvdEccBlock) - track.written;
        break;
      case TMediaFamily::kBd:
        track.padding = AlignUp(track.written, kBdCluster) - track.written;
        break;
    }
  }
  track.state = TTrackState::kClosed;
}

void TDisc::CloseSession(bool allowNext) {
  // An empty open-ended track left at the end was never started on the medium.
  if (!tracks.empty() && tracks.back().written == 0 && tracks.back().reserved == 0 &&
      tracks.back().state != TTrackState::kClosed) {
    // Popping the track first keeps a never-started track from being padded and counted in the
    // closed session.
    tracks.pop_back();
  }
  for (TTrack& t : tracks) {
    if (t.session > closedSessions) CloseTrack(t);
  }
  ++closedSessions;
  // The disc finalizes when no further session is allowed or the next track start would reach
  // capacity.
  finalized = !allowNext || NextTrackStart() >= capacity;
  // Emptying cue ends any disc-at-once, so DaoActive turns false.
  cue.clear();
}

void TDisc::Blank() {
  tracks.clear();
  cue.clear();
  closedSessions = 0;
  finalized = false;
  highWater = 0;
  daoCursor = 0;
  leadOutStart = 0;
  leadInText = TLeadInText{};
  // Only DVD-RW loses its format state on blanking; other kinds keep theirs.
  if (kind == TMediaKind::kDvdRw) {
    restrictedOverwrite = false;
    formatted = false;
    formattedBlocks = 0;
    bgFormat = 0;
  }
}

TDisc NewDisc(TMediaKind kind, int64_t capacity) {
  TDisc disc;
  disc.kind = kind;
  const TMediaInfo* info = FindMedia(kind);
  // A capacity of zero or less takes the catalog default, or 0 for an unknown kind.
  disc.capacity = capacity > 0 ? capacity : (info ? info->defaultCapacity : 0);
  if (kind == TMediaKind::kDvdRam) {
    // DVD-RAM comes pre-formatted from the factory.
    disc.formatted = true;
    disc.formattedBlocks = disc.capacity;
  }
  return disc;
}

}  // namespace qmk::vrecorder
