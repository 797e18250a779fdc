/*
 * Converts a drive's persistent state to a line-per-key text form and back. SerializeDriveState
 * writes "key values" lines from "version" to "end", with CD lead-in text and audio faults
 * delegated to WriteLeadInText and WriteAudioReadFaults. ParseDriveState starts from an empty
 * drive and applies each recognized line after range checks. Any bad line, a missing version or
 * end, or misnumbered tracks rejects the whole text, and the caller's state is written only on
 * success. DefaultPage05 and NewDriveState supply the starting values both paths build on.
 */
#include "vrecorder/drive_state.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace qmk::vrecorder {

namespace {

// ParseDriveState accepts only this exact version.
constexpr int kStateVersion = 1;
constexpr size_t kMaxTracks = 999;
constexpr size_t kMaxCueRanges = 512;
// Bound on every block number read back, 2^40, far inside int64_t.
constexpr int64_t kMaxBlocks = int64_t{1} << 40;

// Runs of whitespace collapse; a blank line yields no words.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Accepts a whole base-10 string within lo..hi. Twenty characters fit the longest int64 value,
// "-9223372036854775808". errno is cleared first so an ERANGE from strtoll is not confused with an
// older error, and end must reach the last character, so "12x" fails.
bool ToInt(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Two lowercase digits per byte, high nibble first: 0x3c becomes "3c".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Needs exactly two digits per byte and takes either case; on a bad digit, earlier bytes of out
// are already written.
bool FromHex(const std::string& s, uint8_t* out, size_t n) {
  if (s.size() != n * 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

std::array<uint8_t, kPage05Size> DefaultPage05() {
  std::array<uint8_t, kPage05Size> p{};
  // Byte 1 is the page length: 0x32 = 50 bytes follow the 2-byte header, and 2 + 50 = kPage05Size.
  p[0] = 0x05;
  p[1] = 0x32;
  p[2] = 0x01;  // track at once
  p[3] = 0x04;  // data track, uninterrupted
  p[4] = 0x08;  // mode 1, 2048 bytes
  // 150 blocks at 75 per second give the 2-second pause.
  p[15] = 150;  // audio pause length
  return p;
}

// A kNone or unknown kind leaves an empty drive, but page05 is always set.
TDriveState NewDriveState(TMediaKind kind, int64_t capacity) {
  TDriveState s;
  s.page05 = DefaultPage05();
  if (kind != TMediaKind::kNone && FindMedia(kind)) {
    s.present = true;
    s.disc = NewDisc(kind, capacity);
  }
  return s;
}

// Bools print as 0 or 1, and uint8_t fields are cast to int so they print as numbers, not
// characters. Disc fields are written even when no medium is present; the media line then says
// "none".
std::string SerializeDriveState(const TDriveState& s) {
  std::ostringstream o;
  const TDisc& d = s.disc;
  o << "version " << kStateVersion << "\n";
  o << "present " << s.present << "\n";
  o << "tray_open " << s.trayOpen << "\n";
  o << "locked " << s.locked << "\n";
  o << "generation " << s.generation << "\n";
  o << "media " << (s.present ? d.Info().name : "none") << "\n";
  o << "capacity " << d.capacity << "\n";
  o << "formatted " << d.formatted << "\n";
  o << "bg_format " << d.bgFormat << "\n";
  o << "formatted_blocks " << d.formattedBlocks << "\n";
  o << "restricted " << d.restrictedOverwrite << "\n";
  o << "dao_only " << d.daoOnly << "\n";
  o << "closed_sessions " << d.closedSessions << "\n";
  o << "finalized " << d.finalized << "\n";
  o << "layer_break " << d.layerBreak << "\n";
  o << "high_water " << d.highWater << "\n";
  o << "dao_cursor " << d.daoCursor << "\n";
  o << "lead_out " << d.leadOutStart << "\n";
  // One line per cue range, in order, since the parser appends them.
  for (const TCueRange& r : d.cue) o << "cue " << r.lba << " " << int(r.dataForm) << "\n";
  WriteLeadInText(o, d.leadInText);
  for (const TTrack& t : d.tracks) {
    o << "track " << t.number << " " << t.session << " " << t.start << " " << t.pregap << " "
      << t.reserved << " " << t.written << " " << t.padding << " " << int(t.state) << " "
      << t.audio << " " << int(t.control) << " " << int(t.dataMode) << "\n";
  }
  // 52 bytes become 104 hex digits.
  o << "page05 " << Hex(s.page05.data(), s.page05.size()) << "\n";
  o << "write_speed " << s.writeSpeed << "\n";
  o << "read_speed " << s.readSpeed << "\n";
  const TFaults& f = s.faults;
  o << "fault_write " << f.writeErrorLba << " " << int(f.writeErrorSense.key) << " "
    << int(f.writeErrorSense.asc) << " " << int(f.writeErrorSense.ascq) << "\n";
  o << "fault_read " << f.readErrorLba << " " << int(f.readErrorSense.key) << " "
    << int(f.readErrorSense.asc) << " " << int(f.readErrorSense.ascq) << "\n";
  o << "fault_busy " << f.busyCount << "\n";
  o << "fault_not_ready " << f.notReadyCount << "\n";
  o << "fault_remove_after " << f.removeAfterWrites << "\n";
  o << "fault_slow " << f.slow << "\n";
  o << "fault_unit_attention " << f.unitAttention << "\n";
  WriteAudioReadFaults(o, f.audio);
  // The sense key is not written; the parser restores it as NOT READY.
  o << "operation " << s.operationLeft << " " << s.operationTotal << " " << int(s.operationSense.asc) << " "
    << int(s.operationSense.ascq) << "\n";
  // The parser requires this marker, so text cut short is rejected.
  o << "end\n";
  return o.str();
}

bool ParseDriveState(const std::string& text, TDriveState* out) {
  // Keys absent from the text keep these defaults. A repeated key overwrites the earlier value,
  // except cue and track lines, which append.
  TDriveState s = NewDriveState(TMediaKind::kNone, 0);
  std::istringstream in(text);
  std::string line;
  bool sawVersion = false, sawEnd = false;
  std::string media = "none";
  while (std::getline(in, line)) {
    std::vector<std::string> w = Split(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    // One slot per value word after the key; the lambdas below fill it.
    std::vector<int64_t> v(w.size() > 1 ? w.size() - 1 : 0);
    // Requires exactly `count` values, each within lo..hi: "capacity 12 34" fails.
    auto nums = [&](size_t count, int64_t lo, int64_t hi) {
      if (w.size() != count + 1) return false;
      for (size_t i = 0; i < count; ++i) {
        if (!ToInt(w[i + 1], lo, hi, &v[i])) return false;
      }
      return true;
    };
    auto flag = [&](bool* dst) {
      if (!nums(1, 0, 1)) return false;
      *dst = v[0] != 0;
      return true;
    };
    auto blocks = [&](int64_t* dst) {
      if (!nums(1, -kMaxBlocks, kMaxBlocks)) return false;
      *dst = v[0];
      return true;
    };
    // Allows -1, the value removeAfterWrites uses when disarmed.
    auto count = [&](int* dst) {
      if (!nums(1, -1, 1000000000)) return false;
      *dst = static_cast<int>(v[0]);
      return true;
    };
    auto senseOf = [&](int64_t* lba, TSense* sn) {
      if (!nums(4, -kMaxBlocks, kMaxBlocks)) return false;
      // The sense key must fit 4 bits; asc and ascq must fit a byte.
      if (v[1] < 0 || v[1] > 15 || v[2] < 0 || v[2] > 255 || v[3] < 0 || v[3] > 255) return false;
      *lba = v[0];
      *sn = TSense{static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3])};
      return true;
    };
    bool ok = true;
    TDisc& d = s.disc;
    bool audioLine = false;
    // CD audio and lead-in text lines are tried first. A line claimed there is consumed, and a
    // failure there rejects the whole text.
    if (!ParseCdAudioLine(w, d.leadInText, s.faults.audio, &audioLine)) return false;
    if (audioLine) continue;
    if (key == "version") {
      ok = nums(1, kStateVersion, kStateVersion);
      sawVersion = ok;
    } else if (key == "present") {
      ok = flag(&s.present);
    } else if (key == "tray_open") {
      ok = flag(&s.trayOpen);
    } else if (key == "locked") {
      ok = flag(&s.locked);
    } else if (key == "generation") {
      ok = nums(1, 0, kMaxBlocks);
      if (ok) s.generation = static_cast<uint64_t>(v[0]);
    } else if (key == "media") {
      // Only the name is checked here; the media kind is resolved after all lines are read.
      ok = w.size() == 2 && (w[1] == "none" || FindMediaByName(w[1]));
      if (ok) media = w[1];
    } else if (key == "capacity") {
      ok = blocks(&d.capacity) && d.capacity >= 0;
    } else if (key == "formatted") {
      ok = flag(&d.formatted);
    } else if (key == "bg_format") {
      ok = nums(1, 0, 3);
      if (ok) d.bgFormat = static_cast<int>(v[0]);
    } else if (key == "formatted_blocks") {
      ok = blocks(&d.formattedBlocks);
    } else if (key == "restricted") {
      ok = flag(&d.restrictedOverwrite);
    } else if (key == "dao_only") {
      ok = flag(&d.daoOnly);
    } else if (key == "closed_sessions") {
      ok = count(&d.closedSessions) && d.closedSessions >= 0;
    } else if (key == "finalized") {
      ok = flag(&d.finalized);
    } else if (key == "layer_break") {
      ok = blocks(&d.layerBreak);
    } else if (key == "high_water") {
      ok = blocks(&d.highWater);
    } else if (key == "dao_cursor") {
      ok = blocks(&d.daoCursor);
    } else if (key == "lead_out") {
      ok = blocks(&d.leadOutStart);
    } else if (key == "cue") {
      // Two values: a block address and a data form of 0 to 255, with at most kMaxCueRanges lines.
      ok = nums(2, -kMaxBlocks, kMaxBlocks) && v[1] >= 0 && v[1] <= 255 && d.cue.size() < kMaxCueRanges;
      if (ok) d.cue.push_back(TCueRange{v[0], static_cast<uint8_t>(v[1])});
    } else if (key == "track") {
      // Eleven values: number, session, start, pregap, reserved, written, padding, state (0 to 2),
      // audio (0 or 1), control (0 to 15) and data mode (1 or 2). Start alone may be negative.
      ok = nums(11, -kMaxBlocks, kMaxBlocks) && d.tracks.size() < kMaxTracks && v[0] >= 1 &&
           v[0] <= 999 && v[1] >= 1 && v[1] <= 999 && v[3] >= 0 && v[4] >= 0 && v[5] >= 0 &&
           v[6] >= 0 && v[7] >= 0 && v[7] <= 2 && v[8] >= 0 && v[8] <= 1 && v[9] >= 0 &&
           v[9] <= 15 && v[10] >= 1 && v[10] <= 2;
      if (ok) {
        TTrack t;
        t.number = static_cast<int>(v[0]);
        t.session = static_cast<int>(v[1]);
        t.start = v[2];
        t.pregap = v[3];
        t.reserved = v[4];
        t.written = v[5];
        t.padding = v[6];
        t.state = static_cast<TTrackState>(v[7]);
        t.audio = v[8] != 0;
        t.control = static_cast<uint8_t>(v[9]);
        t.dataMode = static_cast<uint8_t>(v[10]);
        d.tracks.push_back(t);
      }
    } else if (key == "page05") {
      ok = w.size() == 2 && FromHex(w[1], s.page05.data(), s.page05.size());
    } else if (key == "write_speed" || key == "read_speed") {
      // Accepts the full uint32_t range, where 0 means fastest.
      ok = nums(1, 0, 0xFFFFFFFFll);
      if (ok) (key == "write_speed" ? s.writeSpeed : s.readSpeed) = static_cast<uint32_t>(v[0]);
    } else if (key == "fault_write") {
      ok = senseOf(&s.faults.writeErrorLba, &s.faults.writeErrorSense);
    } else if (key == "fault_read") {
      ok = senseOf(&s.faults.readErrorLba, &s.faults.readErrorSense);
    } else if (key == "fault_busy") {
      ok = count(&s.faults.busyCount);
    } else if (key == "fault_not_ready") {
      ok = count(&s.faults.notReadyCount);
    } else if (key == "fault_remove_after") {
      ok = count(&s.faults.removeAfterWrites);
    } else if (key == "fault_slow") {
      ok = flag(&s.faults.slow);
    } else if (key == "fault_unit_attention") {
      ok = count(&s.faults.unitAttention);
    } else if (key == "operation") {
      // Left, total, asc and ascq, each 0 to 255, with left no greater than total.
      ok = nums(4, 0, 255) && v[0] <= v[1];
      if (ok) {
        s.operationLeft = static_cast<int>(v[0]);
        s.operationTotal = static_cast<int>(v[1]);
        s.operationSense = TSense{kKeyNotReady, static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3])};
      }
    } else if (key == "end") {
      // Lines after "end" are still parsed.
      sawEnd = true;
    }
    // Unknown keys from a newer version are skipped.
    if (!ok) return false;
  }
  // Both markers are needed, so a text missing its start or its end is refused.
  if (!sawVersion || !sawEnd) return false;
  // "none" discards any parsed disc fields and clears present, even if a present line said 1.
  if (media == "none") {
    s.present = false;
    s.disc = TDisc{};
  } else {
    // FindMediaByName cannot fail here, since the media line was checked when read.
    s.disc.kind = FindMediaByName(media)->kind;
  }
  // Track numbers must run 1, 2, 3... for the addressing rules to hold.
  for (size_t i = 0; i < s.disc.tracks.size(); ++i) {
    // Tracks numbered 1, 2, 4 are rejected at the third entry.
    if (s.disc.tracks[i].number != static_cast<int>(i) + 1) return false;
  }
  *out = s;
  return true;
}

}  // namespace qmk::vrecorder
