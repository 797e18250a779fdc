// CUE sheet files, the text format disc images travel in (BIN/CUE, CUE with
// WAVE or FLAC files): a pure model, the writer and a bounds-checked parser.
// Nothing here opens files or talks to drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmk::audio {

constexpr int64_t kCueFramesPerSecond = 75;
constexpr size_t kMaxCueFileBytes = 1 << 20;  // a sheet is text; anything bigger is not one

enum class TCueFileType { kBinary, kMotorola, kWave, kAudio /* MP3, FLAC, ... decoded */ };
enum class TCueTrackMode { kAudio, kMode1_2048, kMode1_2352, kMode2_2352 };

struct TCueFileRef {
  std::string name;  // as the sheet has it, relative to the sheet's folder
  TCueFileType type = TCueFileType::kBinary;
};

struct TCueIndex {
  int number = 1;    // 0 the pause before the track, 1 its start, 2-99 further marks
  size_t file = 0;   // into TCueSheet::files
  int64_t frame = 0; // from the start of that file, in 1/75 s (sectors)
};

struct TCueTrack {
  int number = 1;
  TCueTrackMode mode = TCueTrackMode::kAudio;
  std::vector<TCueIndex> indexes;  // ascending numbers, index 1 always present
  int64_t pregap = 0;   // PREGAP: silence not in any file, in frames
  int64_t postgap = 0;  // POSTGAP
  bool preEmphasis = false;  // FLAGS PRE
  bool copyPermitted = false;  // FLAGS DCP
  std::string title, performer, songwriter;  // UTF-8
  std::string isrc;
  const TCueIndex* Index(int number) const {
    for (const TCueIndex& i : indexes)
      if (i.number == number) return &i;
    return nullptr;
  }
};

struct TCueSheet {
  std::string catalog;  // 13 digits
  // CDTEXTFILE: the lead-in's CD-Text packs as they are (18 bytes each),
  // which keep what the sheet's quoted texts cannot (a double quote).
  std::string cdTextFile;
  std::string title, performer, songwriter;
  std::vector<TCueFileRef> files;
  std::vector<TCueTrack> tracks;
};

// Bytes of one sector of `mode` in a BINARY file.
uint32_t CueSectorBytes(TCueTrackMode mode);
const char* CueModeName(TCueTrackMode mode);

// "mm:ss:ff" of a frame count.
std::string CueTime(int64_t frames);

// The sheet as text, with CRLF-free lines; texts quoted, a double quote in a
// text becomes a single one.
std::string WriteCueSheet(const TCueSheet& sheet);

// Parses `text` (UTF-8; bytes that are not are taken as Windows-1252 the way
// the program reads other 8-bit text). False with the reason and its line
// number in `error` on anything it cannot take: unknown keywords other than
// REM, CDTEXTFILE and the rest the format allows and burning ignores,
// tracks out of order, a track without INDEX 01, indexes out of order,
// times past 59 seconds or 74 frames, texts over 160 bytes.
bool ParseCueSheet(std::string_view text, TCueSheet& sheet, std::string& error);

}  // namespace qmk::audio
