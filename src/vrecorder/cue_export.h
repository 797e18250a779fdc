// A CUE sheet for the WAV files export-audio writes, with the disc's
// CD-Text read back from the packs in its lead-in, and those packs as
// written. Outside tools check the disc through these two files.
#pragma once

#include <string>
#include <vector>

#include "vrecorder/disc_model.h"

namespace qmk::vrecorder {

// The texts of block 0 by pack type (0x80 title, 0x81 performer, 0x82
// songwriter, 0x8E UPC/EAN and ISRC): index 0 the disc, then the tracks.
// Texts are ISO 8859-1 as the packs hold them.
struct TLeadInTexts {
  std::vector<std::string> title, performer, songwriter, codes;
};
TLeadInTexts ReadLeadInTexts(const std::vector<TCdTextPack>& packs);

// disc.cue (one FILE trackNN.wav per audio track) and, when the lead-in
// holds packs, cdtext.bin. The paths written are appended to `written`.
bool WriteCueExport(const std::string& outDir, const TDisc& disc, std::vector<std::string>* written,
                    std::string* error);

}  // namespace qmk::vrecorder
