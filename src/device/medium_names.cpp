#include "device/medium_names.h"

namespace qmk::device {

const char* MediumName(uint8_t code) {
  // Codes 20 to 22 (double-density CD as the drive reports it) reuse the
  // names of 17 to 19, which the table has always printed for those discs.
  static constexpr const char* kNames[] = {
      "UNKNOWN",    "CD ROM",   "CD R",      "CD RW",    "DVD ROM",  "DVD - R",
      "DVD RAM",    "DVD - RW", "DVD RWRO",  "DVD RWSR", "DVD + RW", "DVD + R",
      "DVD + R DL", "BD ROM",   "BD R",      "BD RRR",   "BD RE",    "DD CD ROM",
      "DD CD R",    "DD CD RW", "DD CD ROM", "DD CD R",  "DD CD RW"};
  const unsigned index = code & 0x7Fu;
  if (index >= sizeof kNames / sizeof kNames[0]) return kNames[0];
  return kNames[index];
}

}  // namespace qmk::device
