/*
 * Reads and writes CUE sheets as TCueSheet values: files, numbered tracks with texts, flags and
 * gaps, and indexes that point into the file named most recently. ParseCueSheet decodes the input
 * and splits it into lines and words. It checks each keyword as it comes and stops at the first
 * problem, with a message that carries the line number. WriteCueSheet goes the other way: it emits
 * the disc lines first, then each track, with a FILE line wherever the indexes move to another
 * file.
 */
#include "audio/cd/cue_file.h"

#include <cstdio>

#include "platform/text_codec.h"

namespace qmk::audio {

namespace {

// Limit on a TITLE, PERFORMER or SONGWRITER value, counted in bytes after decoding.
constexpr size_t kMaxTextBytes = 160;
constexpr int kMaxTracks = 99;

// Only ASCII letters are folded, so keywords compare without case but every other byte must match
// exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Splits a line into words; a double-quoted word may hold blanks.
bool Words(std::string_view line, std::vector<std::string>& words) {
  // A quoted word ends at the next quote and need not be followed by a blank, so "a"b yields the
  // words a and b. An unclosed quote fails the line, and a quote inside an unquoted word stays
  // part of that word.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      word = std::string(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

// Reads mm:ss:ff with 1 to 4 digits per part and exactly two colons; seconds must be 0-59 and
// frames 0-74. "01:02:10" gives (1*60+2)*kCueFramesPerSecond+10, while "1:2:" and the empty string
// fail on a missing part.
bool ParseTime(const std::string& text, int64_t& frames) {
  int values[3] = {};
  size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 4) return false;
      values[part] = values[part] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (part != 2 || digits == 0 || values[1] > 59 || values[2] > 74) return false;
  frames = (int64_t{values[0]} * 60 + values[1]) * kCueFramesPerSecond + values[2];
  return true;
}

// Accepts 1 to 3 decimal digits with no sign, within low..high; "007" reads as 7.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

// A cue word cannot escape a quote, so quotes become apostrophes and line breaks become blanks,
// which keeps the value on one line inside its quotes.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
  return out + "\"";
}

// kAudio is always written as MP3, so an AIFF or FLAC line that was read in comes back as MP3.
std::string FileLine(const TCueFileRef& f) {
  const char* type = f.type == TCueFileType::kWave       ? "WAVE"
                     : f.type == TCueFileType::kMotorola ? "MOTOROLA"
                     : f.type == TCueFileType::kAudio    ? "MP3"
                                                         : "BINARY";
  return "FILE " + Quoted(f.name) + " " + type + "\n";
}

}  // namespace

uint32_t CueSectorBytes(TCueTrackMode mode) { return mode == TCueTrackMode::kMode1_2048 ? 2048 : 2352; }

const char* CueModeName(TCueTrackMode mode) {
  switch (mode) {
    case TCueTrackMode::kAudio: return "AUDIO";
    case TCueTrackMode::kMode1_2048: return "MODE1/2048";
    case TCueTrackMode::kMode1_2352: return "MODE1/2352";
    case TCueTrackMode::kMode2_2352: return "MODE2/2352";
  }
  return "AUDIO";
}

// Minutes are not wrapped: 4660 frames give 01:02:10, and more than 99 minutes print three digits.
std::string CueTime(int64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
  return text;
}

std::string WriteCueSheet(const TCueSheet& sheet) {
  std::string out;
  // Empty texts are left out, so an unset field writes no line.
  auto text = [&](const char* indent, const char* key, const std::string& value) {
    if (!value.empty()) out += std::string(indent) + key + " " + Quoted(value) + "\n";
  };
  if (!sheet.catalog.empty()) out += "CATALOG " + sheet.catalog + "\n";
  if (!sheet.cdTextFile.empty()) out += "CDTEXTFILE " + Quoted(sheet.cdTextFile) + "\n";
  text("", "PERFORMER", sheet.performer);
  text("", "SONGWRITER", sheet.songwriter);
  text("", "TITLE", sheet.title);
  // Starts at no file, so the first track whose first index names a listed file always gets a FILE
  // line.
  size_t currentFile = SIZE_MAX;
  for (const TCueTrack& t : sheet.tracks) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", t.number);
    // A FILE line goes before the track whose first index is in a new file.
    if (!t.indexes.empty() && t.indexes.front().file != currentFile && t.indexes.front().file < sheet.files.size()) {
      currentFile = t.indexes.front().file;
      out += FileLine(sheet.files[currentFile]);
    }
    out += std::string("  TRACK ") + number + " " + CueModeName(t.mode) + "\n";
    text("    ", "TITLE", t.title);
    text("    ", "PERFORMER", t.performer);
    text("    ", "SONGWRITER", t.songwriter);
    if (!t.isrc.empty()) out += "    ISRC " + t.isrc + "\n";
    if (t.preEmphasis || t.copyPermitted)
      out += std::string("    FLAGS") + (t.copyPermitted ? " DCP" : "") + (t.preEmphasis ? " PRE" : "") + "\n";
    if (t.pregap > 0) out += "    PREGAP " + CueTime(t.pregap) + "\n";
    for (const TCueIndex& index : t.indexes) {
      // An index in a different file from the one before gets its FILE line inside the track, just
      // before the INDEX.
      if (index.file != currentFile && index.file < sheet.files.size()) {
        currentFile = index.file;
        out += FileLine(sheet.files[currentFile]);
      }
      std::snprintf(number, sizeof number, "%02d", index.number);
      out += std::string("    INDEX ") + number + " " + CueTime(index.frame) + "\n";
    }
    if (t.postgap > 0) out += "    POSTGAP " + CueTime(t.postgap) + "\n";
  }
  return out;
}

bool ParseCueSheet(std::string_view input, TCueSheet& sheet, std::string& error) {
  // The sheet is reset first; on failure it keeps what was parsed before the bad line.
  sheet = TCueSheet{};
  if (input.size() > kMaxCueFileBytes) {
    error = "the CUE sheet is larger than 1 MiB";
    return false;
  }
  // A byte order mark from editors that write one.
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  const std::string text = platform::DecodeCodePageText(input);
  std::vector<std::string> w;
  size_t lineNumber = 0;
  // Returns false, so a check can end with return fail(...). The line number is 1-based and counts
  // blank lines too.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  // A track is complete only when it has INDEX 01. This is checked when the next TRACK begins and
  // after the last line.
  auto checkTrack = [&](const TCueTrack& t) {
    if (!t.Index(1)) return fail("track " + std::to_string(t.number) + " has no INDEX 01");
    return true;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++lineNumber;
    // CR LF line ends are accepted by dropping the CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!Words(line, w)) return fail("a quote is not closed");
    if (w.empty()) continue;
    const std::string& key = w[0];
    // Text keys before the first TRACK belong to the disc; later ones belong to the last track.
    TCueTrack* track = sheet.tracks.empty() ? nullptr : &sheet.tracks.back();
    auto textValue = [&](std::string& target) {
      if (w.size() < 2) return fail(key + " needs a text");
      std::string value = w[1];
      // Words after the key are joined with single blanks, so an unquoted TITLE Foo  Bar is stored
      // as "Foo Bar".
      for (size_t i = 2; i < w.size(); ++i) value += " " + w[i];
      if (value.size() > kMaxTextBytes) return fail(key + " is longer than 160 bytes");
      target = value;
      return true;
    };
    if (Same(key, "CDTEXTFILE")) {
      if (w.size() != 2 || w[1].empty()) return fail("CDTEXTFILE needs a file name");
      sheet.cdTextFile = w[1];
    } else if (Same(key, "REM") || Same(key, "ARRANGER") || Same(key, "COMPOSER") ||
        Same(key, "MESSAGE") || Same(key, "DISC_ID") || Same(key, "GENRE") || Same(key, "TOC_INFO1") ||
        Same(key, "TOC_INFO2") || Same(key, "UPC_EAN") || Same(key, "SIZE_INFO")) {
      // These keywords are accepted, but the sheet does not keep them.
      continue;
    } else if (Same(key, "CATALOG")) {
      if (w.size() != 2 || w[1].size() != 13 || w[1].find_first_not_of("0123456789") != std::string::npos)
        return fail("CATALOG needs 13 digits");
      sheet.catalog = w[1];
    } else if (Same(key, "TITLE") || Same(key, "PERFORMER") || Same(key, "SONGWRITER")) {
      std::string* target = Same(key, "TITLE")       ? (track ? &track->title : &sheet.title)
                            : Same(key, "PERFORMER") ? (track ? &track->performer : &sheet.performer)
                                                     : (track ? &track->songwriter : &sheet.songwriter);
      if (!textValue(*target)) return false;
    } else if (Same(key, "FILE")) {
      // Exactly three words are required, so a name containing blanks must be quoted.
      if (w.size() != 3) return fail("FILE needs a name and a type");
      if (w[1].empty()) return fail("FILE needs a name");
      TCueFileRef f{w[1], TCueFileType::kBinary};
      if (Same(w[2], "BINARY")) f.type = TCueFileType::kBinary;
      else if (Same(w[2], "MOTOROLA")) f.type = TCueFileType::kMotorola;
      else if (Same(w[2], "WAVE")) f.type = TCueFileType::kWave;
      else if (Same(w[2], "MP3") || Same(w[2], "AIFF") || Same(w[2], "FLAC")) f.type = TCueFileType::kAudio;
      else return fail("unknown file type " + w[2]);
      sheet.files.push_back(std::move(f));
    } else if (Same(key, "TRACK")) {
      if (sheet.files.empty()) return fail("TRACK before any FILE");
      if (track && !checkTrack(*track)) return false;
      TCueTrack t;
      if (w.size() != 3 || !ParseNumber(w[1], 1, kMaxTracks, t.number)) return fail("TRACK needs a number 1-99 and a mode");
      // The first track may take any number from 1 to 99; each later track must be the previous
      // number plus one.
      if (track && t.number != track->number + 1) return fail("tracks must be numbered one after the other");
      if (Same(w[2], "AUDIO")) t.mode = TCueTrackMode::kAudio;
      else if (Same(w[2], "MODE1/2048")) t.mode = TCueTrackMode::kMode1_2048;
      else if (Same(w[2], "MODE1/2352")) t.mode = TCueTrackMode::kMode1_2352;
      else if (Same(w[2], "MODE2/2352")) t.mode = TCueTrackMode::kMode2_2352;
      else return fail("track mode " + w[2] + " is not supported");
      sheet.tracks.push_back(std::move(t));
    } else if (!track && (Same(key, "INDEX") || Same(key, "PREGAP") || Same(key, "POSTGAP") || Same(key, "ISRC") ||
                          Same(key, "FLAGS"))) {
      return fail(key + " outside a track");
    } else if (track && Same(key, "INDEX")) {
      TCueIndex index;
      if (w.size() != 3 || !ParseNumber(w[1], 0, 99, index.number) || !ParseTime(w[2], index.frame))
        return fail("INDEX needs a number 0-99 and mm:ss:ff");
      // An index belongs to the FILE named most recently.
      index.file = sheet.files.size() - 1;
      if (!track->indexes.empty()) {
        const TCueIndex& last = track->indexes.back();
        // Within a track the numbers go up by one, and the frame may go back only when the index
        // is in another file.
        if (index.number != last.number + 1) return fail("indexes must be numbered one after the other");
        if (index.file == last.file && index.frame < last.frame) return fail("INDEX goes back in time");
      } else if (index.number > 1) {
        // A track's first index must be 00 or 01.
        return fail("a track starts with INDEX 00 or 01");
      }
      // Within one file, a track starts after the one before it.
      if (sheet.tracks.size() > 1) {
        // For example, if track 1 ends with INDEX 01 04:00:00 and track 2's INDEX 01 03:00:00 is
        // in the same file, the sheet fails.
        const TCueTrack& before = sheet.tracks[sheet.tracks.size() - 2];
        if (!before.indexes.empty() && before.indexes.back().file == index.file &&
            before.indexes.back().frame > index.frame)
          return fail("INDEX goes back in time");
      }
      track->indexes.push_back(index);
    } else if (track && (Same(key, "PREGAP") || Same(key, "POSTGAP"))) {
      // A second PREGAP or POSTGAP replaces the first.
      int64_t frames = 0;
      if (w.size() != 2 || !ParseTime(w[1], frames)) return fail(key + " needs mm:ss:ff");
      (Same(key, "PREGAP") ? track->pregap : track->postgap) = frames;
    } else if (track && Same(key, "ISRC")) {
      // Only the length is checked here, not the form of the ISRC.
      if (w.size() != 2 || w[1].size() != 12) return fail("ISRC needs 12 characters");
      track->isrc = w[1];
    } else if (track && Same(key, "FLAGS")) {
      // 4CH and SCMS are accepted but not stored.
      for (size_t i = 1; i < w.size(); ++i) {
        if (Same(w[i], "PRE")) track->preEmphasis = true;
        else if (Same(w[i], "DCP")) track->copyPermitted = true;
        else if (!Same(w[i], "4CH") && !Same(w[i], "SCMS")) return fail("unknown flag " + w[i]);
      }
    } else {
      return fail("unknown keyword " + key);
    }
  }
  // lineNumber now names the last line, so these errors point at the end of the sheet.
  if (sheet.tracks.empty()) return fail("no TRACK");
  return checkTrack(sheet.tracks.back());
}

}  // namespace qmk::audio
