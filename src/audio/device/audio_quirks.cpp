/*
 * Maps a drive's INQUIRY vendor and product to TAudioQuirks by scanning a table in which each row
 * gives a match rule, a text and a pointer to the bool member it sets. Every row is tested, so one
 * drive can collect several flags.
 */
#include "audio/device/audio_quirks.h"

namespace qmk::audio {

namespace {

// Exact match on the product with blanks trimmed or untrimmed (where trailing blanks matter), or a
// prefix of the trimmed product or vendor.
enum class TMatch { kTrimmedProduct, kUntrimmedProduct, kProductPrefix, kVendorPrefix };

struct TQuirkRow {
  TMatch match;
  const char* text;
  bool TAudioQuirks::*flag;
};

const TQuirkRow kQuirkRows[] = {
    {TMatch::kTrimmedProduct, "CD-W512EB", &TAudioQuirks::underrunFree},
    {TMatch::kTrimmedProduct, "CRX175E", &TAudioQuirks::defaultParamsBit5},
    {TMatch::kTrimmedProduct, "CD-RW  CRX800E", &TAudioQuirks::defaultParamsBit5},
    {TMatch::kTrimmedProduct, "CDRW321040X", &TAudioQuirks::closeWithoutImmediate},
    {TMatch::kUntrimmedProduct, "DVD-RW  DVR-103 ", &TAudioQuirks::slowReady},
    {TMatch::kUntrimmedProduct, "DVD-RW  DVR-104 ", &TAudioQuirks::slowReady},
    {TMatch::kProductPrefix, "UJDA", &TAudioQuirks::slowReady},
    {TMatch::kVendorPrefix, "TDK", &TAudioQuirks::slowReady},
};

}  // namespace

// Only spaces are removed; text made only of blanks becomes empty.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

TAudioQuirks QuirksForDrive(const std::string& vendor8, const std::string& product16) {
  TAudioQuirks quirks;
  const std::string product = TrimBlanks(product16);
  const std::string vendor = TrimBlanks(vendor8);
  for (const TQuirkRow& row : kQuirkRows) {
    const std::string text = row.text;
    bool hit = false;
    switch (row.match) {
      case TMatch::kTrimmedProduct:
        hit = product == text;
        break;
      case TMatch::kUntrimmedProduct:
        hit = product16 == text;
        break;
      case TMatch::kProductPrefix:
        // rfind with position 0 can only match at the start, so this is a prefix test.
        hit = product.rfind(text, 0) == 0;
        break;
      case TMatch::kVendorPrefix:
        hit = vendor.rfind(text, 0) == 0;
        break;
    }
    // Sets the member of quirks that this row's pointer-to-member names.
    if (hit) quirks.*row.flag = true;
  }
  return quirks;
}

}  // namespace qmk::audio
