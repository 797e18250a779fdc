/*
 * Decodes packed lead-in sub-channel into CD-Text packs and keeps one round of them. It also turns
 * those packs and the audio read faults into state file lines and parses them back. Take,
 * WriteLeadInText and ParseCdAudioLine share the TLeadInText fields, so a saved state reads back
 * with the same expected, cursor, roundClosed and packs. ParseCdAudioLine reports a key it does
 * not know through handled rather than by failing.
 */
#include "vrecorder/cd_audio_extras.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>

namespace qmk::vrecorder {

namespace {

// Accepts only a whole decimal string inside [lo, hi]. It fails on an empty string, more than 20
// characters, trailing text, strtoll overflow (errno) or a value out of range, and then leaves
// *out untouched; for example "-150" with lo kLeadInStartLba and hi 0 gives -150.
bool Number(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  // strtoll only sets errno on error, so a stale value from an earlier call would otherwise fail a
  // good number.
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Only lowercase hex digits are accepted, which is what WriteLeadInText emits; 'A' gives -1 and
// makes the line malformed.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void TLeadInText::Take(const uint8_t* data, size_t bytes) {
  // Each 24-byte group carries one 18-byte pack as 24 six-bit symbols (the low 6 bits of each
  // byte), every four symbols giving three bytes; a trailing partial group is ignored.
  for (size_t at = 0; at + 24 <= bytes; at += 24) {
    TCdTextPack pack{};
    for (size_t g = 0; g < 6; ++g) {
      const uint8_t* s = data + at + g * 4;
      // For example, symbols 0x3F and 0x30 give (0x3F << 2) | (0x30 >> 4) = 0xFC | 0x03 = 0xFF.
      pack[g * 3] = static_cast<uint8_t>((s[0] & 0x3F) << 2 | (s[1] & 0x3F) >> 4);
      pack[g * 3 + 1] = static_cast<uint8_t>((s[1] & 0x0F) << 4 | (s[2] & 0x3F) >> 2);
      pack[g * 3 + 2] = static_cast<uint8_t>((s[2] & 0x03) << 6 | (s[3] & 0x3F));
    }
    // Once the round is closed, later groups are still decoded but dropped.
    if (roundClosed) continue;
    // Meeting the first stored pack again marks the host's next round. Packs past kMaxLeadInPacks
    // are dropped without closing the round.
    if (!packs.empty() && pack == packs.front()) {
      roundClosed = true;
    } else if (packs.size() < kMaxLeadInPacks) {
      packs.push_back(pack);
    }
  }
}

TLeadInText LeadInFromCueForm(uint8_t leadInForm) {
  TLeadInText text;
  // Only bits 6-7 count: 0x40 or 0x41 set expected, while 0x00 or 0xC0 do not.
  text.expected = (leadInForm & 0xC0) == 0x40;
  return text;
}

// The ranges are half-open, so lba 10 with count 3 covers 10, 11 and 12.
bool TAudioReadFaults::Corrupt(int64_t lba) const {
  for (const TCorruptRange& r : corrupt)
    if (lba >= r.lba && lba < r.lba + r.count) return true;
  return false;
}

void WriteLeadInText(std::ostream& out, const TLeadInText& text) {
  // A disc with no lead-in text writes no cdtext lines, so the parser leaves the defaults in
  // place.
  if (!text.expected && text.packs.empty()) return;
  // The bools print as 0 or 1, which the parser reads back with the range [0, 1].
  out << "cdtext_state " << text.expected << " " << text.cursor << " " << text.roundClosed << "\n";
  static const char* kDigits = "0123456789abcdef";
  for (const TCdTextPack& pack : text.packs) {
    out << "cdtext_pack ";
    // Two lowercase hex digits per byte make 36 per pack, the exact length the parser demands.
    for (uint8_t b : pack) out << kDigits[b >> 4] << kDigits[b & 15];
    out << "\n";
  }
}

void WriteAudioReadFaults(std::ostream& out, const TAudioReadFaults& faults) {
  // A zero offset is left out because the parsed default is already 0.
  if (faults.readOffsetSamples != 0) out << "fault_read_offset " << faults.readOffsetSamples << "\n";
  for (const TCorruptRange& r : faults.corrupt) out << "fault_corrupt " << r.lba << " " << r.count << "\n";
}

bool ParseCdAudioLine(const std::vector<std::string>& w, TLeadInText& text, TAudioReadFaults& faults,
                      bool* handled) {
  *handled = true;
  const std::string& key = w[0];
  int64_t a = 0, b = 0, c = 0;
  if (key == "cdtext_state") {
    if (w.size() != 4 || !Number(w[1], 0, 1, &a) || !Number(w[2], kLeadInStartLba, 0, &b) ||
        !Number(w[3], 0, 1, &c))
      return false;
    text.expected = a != 0;
    text.cursor = b;
    text.roundClosed = c != 0;
    return true;
  }
  if (key == "cdtext_pack") {
    // A pack line past kMaxLeadInPacks is malformed here, whereas Take drops such packs quietly.
    if (w.size() != 2 || w[1].size() != 2 * kCdTextPackBytes || text.packs.size() >= kMaxLeadInPacks) return false;
    TCdTextPack pack{};
    for (size_t i = 0; i < kCdTextPackBytes; ++i) {
      const int hi = Nibble(w[1][2 * i]), lo = Nibble(w[1][2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      pack[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    text.packs.push_back(pack);
    return true;
  }
  if (key == "fault_read_offset") {
    // The range keeps the value well inside int before the cast.
    if (w.size() != 2 || !Number(w[1], -1000000, 1000000, &a)) return false;
    faults.readOffsetSamples = static_cast<int>(a);
    return true;
  }
  if (key == "fault_corrupt") {
    // The lba may go down to -150 and the count must be at least 1; a 65th range makes the line
    // malformed.
    if (w.size() != 3 || !Number(w[1], -150, int64_t{1} << 40, &a) || !Number(w[2], 1, int64_t{1} << 40, &b) ||
        faults.corrupt.size() >= 64)
      return false;
    faults.corrupt.push_back({a, b});
    return true;
  }
  *handled = false;
  return true;
}

}  // namespace qmk::vrecorder
