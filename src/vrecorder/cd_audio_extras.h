// What an audio CD adds to the recorded structure: the CD-Text packs the
// host sent in the lead-in, and the faults that make audio reads go wrong
// (a drive's read offset, damaged sectors).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qmk::vrecorder {

// The ATIP's lead-in start (97:26:66): where a disc-at-once host begins to
// send the lead-in's sub-channel.
constexpr int64_t kLeadInStartLba = -11634;
constexpr size_t kLeadInBlockBytes = 96;  // R-W sub-channel of one lead-in block
constexpr size_t kCdTextPackBytes = 18;
constexpr size_t kMaxLeadInPacks = 2048;  // 8 blocks of 256 packs

using TCdTextPack = std::array<uint8_t, kCdTextPackBytes>;

struct TLeadInText {
  bool expected = false;  // the cue sheet announced R-W data in the lead-in
  int64_t cursor = kLeadInStartLba;  // the next lead-in block the host must send
  // One round of the packs as written; the host repeats them through the
  // whole lead-in, so the first pack coming round again closes the round.
  std::vector<TCdTextPack> packs;
  bool roundClosed = false;

  // The host still owes lead-in blocks before the program area.
  bool Pending() const { return expected && cursor < -150; }
  // Takes `bytes` bytes of packed sub-channel (24 bytes of 6 bits a pack).
  void Take(const uint8_t* data, size_t bytes);
};

// A cue sheet's lead-in data form with bits 6-7 = 01: the host sends the
// lead-in's R-W sub-channel (CD-Text) before the program area.
TLeadInText LeadInFromCueForm(uint8_t leadInForm);

struct TCorruptRange {
  int64_t lba = 0;
  int64_t count = 1;
};

struct TAudioReadFaults {
  // Samples (4 bytes each) by which audio reads come from later on the disc
  // (negative: earlier), the way drives differ in where they start reading.
  int readOffsetSamples = 0;
  // Audio sectors whose samples read back changed.
  std::vector<TCorruptRange> corrupt;

  bool Any() const { return readOffsetSamples != 0 || !corrupt.empty(); }
  bool Corrupt(int64_t lba) const;
};

// State file lines ("cdtext_*", "fault_read_offset", "fault_corrupt").
void WriteLeadInText(std::ostream& out, const TLeadInText& text);
void WriteAudioReadFaults(std::ostream& out, const TAudioReadFaults& faults);
// For a line whose first word is `key`: `handled` tells whether the key is
// one of these; the result is false for a malformed line.
bool ParseCdAudioLine(const std::vector<std::string>& words, TLeadInText& text, TAudioReadFaults& faults,
                      bool* handled);

}  // namespace qmk::vrecorder
