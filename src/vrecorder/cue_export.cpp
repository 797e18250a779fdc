/*
 * Reads the lead-in CD-Text packs into text lists by type, then writes a CUE sheet with one WAV
 * file per written audio track, plus a raw copy of the packs. ReadLeadInTexts feeds
 * WriteCueExport, with disc texts at index 0 and track n's texts at index n. disc.cue is written
 * first and cdtext.bin only when packs exist. A failure on either file stops the export and sets
 * the error message.
 */
#include "vrecorder/cue_export.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace qmk::vrecorder {

namespace fs = std::filesystem;

namespace {

// ISO 8859-1 to UTF-8; the double quote, which a CUE sheet cannot hold
// inside a quoted text, becomes a single one.
std::string CueText(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c == '"') {
      out += '\'';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes 0x80-0xFF become two UTF-8 bytes, so 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// There are 75 frames a second and 4500 a minute, so 4650 frames gives 01:02:00.
std::string Msf(int64_t frames) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
  return text;
}

// An index past the list gives an empty string, which the CUE line writer then skips.
const std::string& At(const std::vector<std::string>& texts, size_t i) {
  static const std::string kNone;
  return i < texts.size() ? texts[i] : kNone;
}

}  // namespace

TLeadInTexts ReadLeadInTexts(const std::vector<TCdTextPack>& packs) {
  // The payloads of each type in sequence order, block 0 only; the first
  // pack of a type starts with the disc's text.
  std::map<uint8_t, std::string> streams;
  for (const TCdTextPack& pack : packs) {
    if ((pack[3] & 0x70) != 0 || (pack[3] & 0x80) != 0) continue;  // other blocks, double-byte texts
    // pack[0] is the type and bytes 4-15 the 12 text bytes; packs of one type are appended in list
    // order.
    streams[pack[0]].append(reinterpret_cast<const char*>(pack.data() + 4), 12);
  }
  // Texts are null-terminated and a tail with no terminator is dropped, so "Disc\0Song\0Par" gives
  // Disc and Song.
  auto split = [&](uint8_t type) {
    std::vector<std::string> texts;
    // operator[] inserts an empty stream for a type with no packs, which yields an empty list.
    const std::string& s = streams[type];
    size_t at = 0;
    while (at < s.size()) {
      const size_t end = s.find('\0', at);
      if (end == std::string::npos) break;
      texts.push_back(s.substr(at, end - at));
      at = end + 1;
    }
    return texts;
  };
  return TLeadInTexts{split(0x80), split(0x81), split(0x82), split(0x8E)};
}

bool WriteCueExport(const std::string& outDir, const TDisc& disc, std::vector<std::string>* written,
                    std::string* error) {
  const std::vector<TCdTextPack>& packs = disc.leadInText.packs;
  const TLeadInTexts texts = ReadLeadInTexts(packs);
  std::string cue;
  auto line = [&](const std::string& indent, const std::string& key, const std::string& value, bool quoted) {
    // Empty values write nothing, so a disc without CD-Text gets only its FILE, TRACK and INDEX
    // lines.
    if (value.empty()) return;
    cue += indent + key + " " + (quoted ? "\"" + CueText(value) + "\"" : value) + "\n";
  };
  line("", "CATALOG", At(texts.codes, 0), false);
  line("", "PERFORMER", At(texts.performer, 0), true);
  line("", "SONGWRITER", At(texts.songwriter, 0), true);
  line("", "TITLE", At(texts.title, 0), true);
  for (const TTrack& t : disc.tracks) {
    // Data tracks and tracks with nothing written get no entry, but names still come from
    // t.number, so numbering can skip.
    if (!t.audio || t.written == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.wav", t.number);
    cue += std::string("FILE \"") + name + "\" WAVE\n";
    char number[8];
    std::snprintf(number, sizeof number, "%02d", t.number);
    cue += std::string("  TRACK ") + number + " AUDIO\n";
    // The text index equals the track number because index 0 holds the disc's own text.
    const size_t i = static_cast<size_t>(t.number);
    line("    ", "TITLE", At(texts.title, i), true);
    line("    ", "PERFORMER", At(texts.performer, i), true);
    line("    ", "SONGWRITER", At(texts.songwriter, i), true);
    line("    ", "ISRC", At(texts.codes, i), false);
    // Each file holds its track from index 1 on; the track's index 0 (its
    // pause, beyond the two seconds every disc starts with) is not in a file.
    const int64_t pause = t.number == 1 ? t.pregap - 150 : t.pregap;
    // Track 1 with pregap 150 gives no PREGAP line, while track 2 with pregap 150 gives PREGAP
    // 00:02:00.
    if (pause > 0) cue += "    PREGAP " + Msf(pause) + "\n";
    cue += "    INDEX 01 00:00:00\n";
  }
  const std::string cuePath = (fs::path(outDir) / "disc.cue").string();
  std::ofstream out(cuePath, std::ios::binary | std::ios::trunc);
  out << cue;
  out.close();
  // Checking after close catches open, write and flush failures alike.
  if (!out) {
    if (error) *error = "cannot write " + cuePath;
    return false;
  }
  if (written) written->push_back(cuePath);
  // With no packs there is no cdtext.bin, and the export still succeeds.
  if (packs.empty()) return true;
  const std::string binPath = (fs::path(outDir) / "cdtext.bin").string();
  std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
  // The 18-byte packs go out back to back, exactly as held in the lead-in state.
  for (const TCdTextPack& pack : packs) bin.write(reinterpret_cast<const char*>(pack.data()), pack.size());
  bin.close();
  if (!bin) {
    if (error) *error = "cannot write " + binPath;
    return false;
  }
  if (written) written->push_back(binPath);
  return true;
}

}  // namespace qmk::vrecorder
