/*
 * Builds, from the track list alone, the two things a burn sends: the 8-byte cue sheet entries and
 * the byte queue the writer reads from; TrackAtByte then maps a byte count back to a track.
 * BuildCueSheet walks every file and its tracks once. An absolute frame counter places each cue
 * entry, and a file offset places each queue entry. TBuilder caps both lists. Disc at once queues
 * the lead-in, pauses, index data and gaps as separate entries, while track at once queues each
 * track whole. TrackAtByte reads the finished queue through its trackEnd marks.
 */
#include "audio/cd/cue_sheet.h"

#include <algorithm>

namespace qmk::audio {

namespace {

// Data form of the lead-in and lead-out entries; mode 2 form 2336 gets no
// lead-in entry and its lead-out takes the audio form.
uint8_t LeadDataForm(uint8_t type) {
  switch (type) {
    case ttAudio:
    case ttCDG:
      return 0x01;
    case ttMode1_2048:
    case ttMode1_2352:
      return 0x14;
    case ttMode2_2352:
    case ttCDI2336:
    case ttCDI2352:
      return 0x24;
    default:
      return 0x01;
  }
}

// The data form of entries inside the program area; any type not listed, the CDI ones included,
// gets 0x21.
uint8_t TrackDataForm(uint8_t type) {
  switch (type) {
    case ttAudio:
    case ttCDG:
      return 0x00;
    case ttMode1_2048:
    case ttMode1_2352:
      return 0x10;
    case ttMode2_2336:
    case ttMode2_2352:
      return 0x20;
    default:
      return 0x21;
  }
}

// Appends to a TCueBuild while keeping each list within its cap. A refused entry is dropped
// without stopping the build, and Ok() stays false from then on, so the caller checks once at the
// end.
class TBuilder {
 public:
  explicit TBuilder(TCueBuild& out) : out_(out) {}

  bool Entry(uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm, uint32_t frame) {
    if (out_.cueSheet.size() >= kMaxCueEntries) return overflow_ = false;
    TCueEntry e{ctlAdr, tno, index, dataForm, 0, 0, 0, 0};
    // The last three bytes hold the entry's absolute time as minutes, seconds and frames.
    FrameToMsf(frame, &e[5], &e[6], &e[7]);
    out_.cueSheet.push_back(e);
    return true;
  }
  bool Queue(TFilesQueEntry entry) {
    if (out_.queue.size() >= kMaxQueueEntries) return overflow_ = false;
    out_.queue.push_back(std::move(entry));
    return true;
  }
  bool Ok() const { return overflow_; }

 private:
  TCueBuild& out_;
  bool overflow_ = true;
};

}  // namespace

// The upper four bits are the control flags and the lower four the ADR, always 1. An audio track
// with pre-emphasis and copy permission gives 0x01 | 0x10 | 0x20 = 0x31; types past ttCDG in the
// enum start from 0x41.
uint8_t CtlAdr(const TTrack& track) {
  uint8_t value = track.trackType <= ttCDG ? 0x01 : 0x41;
  if (track.preEmphasis) value |= 0x10;
  if (track.copyPermitted) value |= 0x20;
  if (track.data) value |= 0x40;
  if (track.fourChannels) value |= 0x80;
  return value;
}

// Bytes per sector of the track's type; any type not listed is taken as 2336.
uint32_t SectorSize(uint8_t trackType) {
  switch (trackType) {
    case ttAudio:
    case ttCDG:
    case ttMode1_2352:
    case ttMode2_2352:
      return 2352;
    case ttMode1_2048:
      return 2048;
    default:
      return 2336;
  }
}

// Frame 4651: 4651/4500 = 1 minute, 4651/75 = 62 and 62 mod 60 = 2 seconds, 4651 mod 75 = 1 frame,
// so 01:02:01.
void FrameToMsf(uint32_t frame, uint8_t* m, uint8_t* s, uint8_t* f) {
  *m = static_cast<uint8_t>(frame / 4500);
  *s = static_cast<uint8_t>((frame / 75) % 60);
  *f = static_cast<uint8_t>(frame % 75);
}

TTrackAt TrackAtByte(const TCueBuild& cue, uint64_t bytesSent) {
  const std::vector<TFilesQueEntry>& queue = cue.queue;
  size_t at = 0;
  uint64_t start = 0;
  // Skips whole entries while bytesSent lies past them, but never beyond the last one, so a count
  // past the end lands on the last entry.
  while (at + 1 < queue.size() && bytesSent >= start + queue[at].length)
    start += queue[at++].length;
  // Only an empty queue gets here.
  if (at >= queue.size()) return {};
  auto named = [&](size_t i) { return !queue[i].fileName.empty(); };
  // Its track's number: one more than the tracks that ended before it.
  auto track = [&](size_t i) {
    uint32_t ended = 0;
    // Example: queue lead-in, data A (trackEnd), pregap, data B. Bytes inside the pregap look
    // forward to B at position 3, which has one trackEnd before it, so the number is 2.
    for (size_t j = 0; j < i; ++j) ended += queue[j].trackEnd ? 1 : 0;
    return TTrackAt{queue[i].fileName, ended + 1};
  };
  if (named(at)) return track(at);
  // Unnamed silence before a track (lead-in, pregap) belongs to the next named entry; a postgap
  // skips this and falls back to the track before it.
  if (queue[at].kind != kKindPostgap) {
    for (size_t next = at + 1; next < queue.size(); ++next)
      if (named(next)) return track(next);
  }
  for (size_t before = at; before-- > 0;)
    if (named(before)) return track(before);
  return {};
}

// -1 and a first file without tracks return before anything is built, and a later empty file
// returns with what was built so far; -3 is set only at the end.
TCueBuild BuildCueSheet(const std::vector<TFiles>& files, TWriteMethod method) {
  TCueBuild out;
  TBuilder b(out);
  const bool tao = method == TWriteMethod::wmTAO;
  if (files.empty()) {
    out.result = -1;
    return out;
  }
  if (files.front().tracks.empty()) {
    out.result = -2;
    return out;
  }
  const TFiles& firstFile = files.front();
  const TTrack& firstTrack = firstFile.tracks.front();
  // Disc at once sends the lead-in frames as zero bytes ahead of the first track; track at once
  // leaves them to the drive.
  if (!tao) b.Queue({"", firstFile.fileType, firstTrack.trackType, 0, kLeadBytes, 0, 0});
  const uint8_t leadForm = LeadDataForm(firstTrack.trackType);
  // Track 0 index 0 is the lead-in entry, and the next entry puts track 1 index 0 at frame 0,
  // which is why a pregap on the first track adds no entry of its own.
  if (firstTrack.trackType != ttMode2_2336) b.Entry(CtlAdr(firstTrack), 0, 0, leadForm, 0);
  b.Entry(CtlAdr(firstTrack), 1, 0, TrackDataForm(firstTrack.trackType), 0);
  // Program entries start after the lead frames, so every later entry's time counts those frames
  // too.
  uint32_t frame = kLeadFrames;
  uint64_t taoBytes = 0;
  int tno = 1;
  const TTrack* lastTrack = &firstTrack;
  for (const TFiles& file : files) {
    if (file.tracks.empty()) {
      out.result = -2;
      return out;
    }
    // In a file of type 0 the samples start after headerSize bytes; other types are read from
    // offset 0.
    uint64_t fileOffset = file.fileType == 0 ? file.headerSize : 0;
    // Where the file's samples end: anything after them (other chunks) is
    // not audio.
    const uint64_t dataEnd =
        file.dataBytes == kUnmeasured ? kUnmeasured : fileOffset + file.dataBytes;
    // Example: with dataEnd 1044, offset 44 and length 2352, min(2352, 1000) = 1000 bytes are
    // readable and the rest reads as silence; an offset at or past 1044 gives 0.
    auto readableFrom = [dataEnd](uint64_t offset, uint64_t length) {
      if (dataEnd == kUnmeasured) return kUnmeasured;
      return offset >= dataEnd ? 0 : std::min(length, dataEnd - offset);
    };
    // indexAt walks the file's indexLengths across all its tracks, so each track takes the next
    // indexCount lengths in order.
    size_t indexAt = 0;
    uint64_t indexSum = 0;
    for (const TTrack& track : file.tracks) {
      lastTrack = &track;
      const bool firstOfBurn = &track == &firstTrack;
      const uint8_t form = TrackDataForm(track.trackType);
      const uint32_t sector = SectorSize(track.trackType);
      int indexNo;
      if (track.pregap > 0) {
        // The pause is queued as pregap × sector zero bytes with no file name, and gets the index
        // 0 entry at the current frame.
        if (!tao) b.Queue({"", kKindPregap, 8, 0, uint64_t(track.pregap) * sector, 0, 1});
        if (!firstOfBurn) b.Entry(CtlAdr(track), static_cast<uint8_t>(tno), 0, form, frame);
        indexNo = 1;
        frame += track.pregap;
      } else {
        // A track other than the first, with no pregap, in a file whose type is not 0, and with
        // other than one index, numbers from index 0, so its first length is its pause.
        indexNo = (firstOfBurn || file.fileType == 0 || track.indexCount == 1) ? 1 : 0;
      }
      const uint64_t trackStart = fileOffset;
      uint64_t trackBytes = 0;
      const int count = track.indexCount > 0 ? track.indexCount : 0;
      // Stops early if the file has fewer lengths left than indexCount asks for.
      for (int i = 0; i < count && indexAt < file.indexLengths.size(); ++i, ++indexAt) {
        const uint64_t bytes = uint64_t(file.indexLengths[indexAt]) * sector;
        if (!tao)
          b.Queue({file.fileName, kKindIndexData, track.trackType, fileOffset, bytes, 0, 0,
                   readableFrom(fileOffset, bytes)});
        b.Entry(CtlAdr(track), static_cast<uint8_t>(tno), static_cast<uint8_t>(indexNo), form,
                frame);
        frame += file.indexLengths[indexAt];
        indexSum += file.indexLengths[indexAt];
        fileOffset += bytes;
        trackBytes += bytes;
        ++indexNo;
      }
      if (tao) {
        // Each track whole, from its first sample: the drive itself writes
        // the two-second gap in front of every track.
        b.Queue({file.fileName, file.fileType, track.trackType, trackStart, trackBytes, 0, 0,
                 readableFrom(trackStart, trackBytes)});
        taoBytes += trackBytes;
      }
      // A postgap only moves the frame counter and, in disc at once, queues zero bytes; it gets no
      // cue entry.
      if (track.postgap > 0) {
        frame += track.postgap;
        if (!tao)
          b.Queue({"", kKindPostgap, track.trackType, 0, uint64_t(track.postgap) * sector, 0, 0});
      }
      // Marks the last entry queued for this track, whatever its kind, so the track's end can be
      // found from the queue.
      if (!out.queue.empty()) out.queue.back().trackEnd = 1;
      ++tno;
    }
    // Frames of the file that the index lengths do not cover still take time on the disc before
    // the next file.
    if (file.lengthFrames > indexSum) frame += static_cast<uint32_t>(file.lengthFrames - indexSum);
  }
  // The lead-out, track 0xAA index 1, comes after everything and takes the first track's lead data
  // form.
  b.Entry(CtlAdr(*lastTrack), 0xAA, 1, leadForm, frame);
  out.trackCount = tno - 1;
  // Disc at once sends every frame from 0, lead frames included, so its bytes are frame ×
  // kFrameBytes; track at once sends only the tracks' own bytes.
  out.totalBytes = tao ? taoBytes : uint64_t(frame) * kFrameBytes;
  // A CD holds tracks 1 to 99.
  if (!b.Ok() || out.trackCount > 99) out.result = -3;
  return out;
}

}  // namespace qmk::audio
