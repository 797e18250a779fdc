// Drive models that need special handling, kept as data.
#pragma once

#include <string>

namespace qmk::audio {

struct TAudioQuirks {
  bool underrunFree = false;       // counts as supporting underrun-free recording
  bool defaultParamsBit5 = false;  // default write parameters get byte 2 bit 5
  bool closeWithoutImmediate = false;
  bool slowReady = false;
};

// Quirks of a drive from its INQUIRY vendor (8 bytes) and product (16 bytes),
// untrimmed.
TAudioQuirks QuirksForDrive(const std::string& vendor8, const std::string& product16);

// Leading and trailing blanks removed.
std::string TrimBlanks(const std::string& text);

}  // namespace qmk::audio
