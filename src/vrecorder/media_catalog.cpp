/*
 * Builds the table of supported media on first use and answers lookups by kind or by short name
 * with a linear scan over it. Speeds are written as multiples of each family's 1x rate and
 * converted to rounded kB/s figures as the table is built.
 */
#include "vrecorder/media_catalog.h"

namespace qmk::vrecorder {

namespace {

// 1x is 176.4 kB/s on CD, 1385 kB/s on DVD and 4495.5 kB/s on BD; drives
// report rounded multiples.
constexpr uint32_t Cd(double x) { return static_cast<uint32_t>(x * 176.4 + 0.5); }
// Rounds to the nearest kB/s, e.g. Dvd(16) gives 22160 and Dvd(2.4) gives 3324.
constexpr uint32_t Dvd(double x) { return static_cast<uint32_t>(x * 1385 + 0.5); }
// Bd(2) gives 8991 and Bd(6) gives 26973.
constexpr uint32_t Bd(double x) { return static_cast<uint32_t>(x * 4495.5 + 0.5); }

// Fields in order: kind, short name, description, profile, family, default capacity in user
// blocks, write-once, erasable, write speeds fastest first, top read speed.
std::vector<TMediaInfo> BuildCatalog() {
  // An 80-minute CD-R: the ATIP lead-out starts at 79:59:74, LBA 359849.
  return {
      {TMediaKind::kCdR, "cd-r", "CD-R", kProfileCdR, TMediaFamily::kCd, 359849, true, false,
       {Cd(48), Cd(40), Cd(32), Cd(24), Cd(16), Cd(10), Cd(4)}, Cd(48)},
      {TMediaKind::kCdRw, "cd-rw", "CD-RW", kProfileCdRw, TMediaFamily::kCd, 359849, false, true,
       {Cd(24), Cd(16), Cd(10), Cd(4)}, Cd(48)},
      {TMediaKind::kDvdR, "dvd-r", "DVD-R", kProfileDvdRSeq, TMediaFamily::kDvd, 2298496, true,
       false, {Dvd(16), Dvd(12), Dvd(8), Dvd(4)}, Dvd(16)},
      {TMediaKind::kDvdRw, "dvd-rw", "DVD-RW", kProfileDvdRwSeq, TMediaFamily::kDvd, 2298496,
       false, true, {Dvd(6), Dvd(4), Dvd(2)}, Dvd(12)},
      {TMediaKind::kDvdPlusR, "dvd+r", "DVD+R", kProfileDvdPlusR, TMediaFamily::kDvd, 2295104,
       true, false, {Dvd(16), Dvd(12), Dvd(8), Dvd(4)}, Dvd(16)},
      {TMediaKind::kDvdPlusRw, "dvd+rw", "DVD+RW", kProfileDvdPlusRw, TMediaFamily::kDvd, 2295104,
       false, true, {Dvd(8), Dvd(4), Dvd(2.4)}, Dvd(12)},
      {TMediaKind::kDvdPlusRDl, "dvd+r-dl", "DVD+R DL", kProfileDvdPlusRDl, TMediaFamily::kDvd,
       4173824, true, false, {Dvd(8), Dvd(6), Dvd(4), Dvd(2.4)}, Dvd(12)},
      {TMediaKind::kDvdRam, "dvd-ram", "DVD-RAM", kProfileDvdRam, TMediaFamily::kDvd, 2236704,
       false, true, {Dvd(5), Dvd(3), Dvd(2)}, Dvd(5)},
      {TMediaKind::kBdR, "bd-r", "BD-R", kProfileBdRSrm, TMediaFamily::kBd, 12219392, true, false,
       {Bd(6), Bd(4), Bd(2)}, Bd(8)},
      {TMediaKind::kBdRe, "bd-re", "BD-RE", kProfileBdRe, TMediaFamily::kBd, 12219392, false, true,
       {Bd(2)}, Bd(6)},
  };
}

}  // namespace

// A function-local static: the catalog is built on the first call, and every later call returns
// the same vector, so pointers handed out by the lookups stay valid.
const std::vector<TMediaInfo>& AllMedia() {
  static const std::vector<TMediaInfo> catalog = BuildCatalog();
  return catalog;
}

// Returns the first entry with that kind; kNone has no entry and gets null.
const TMediaInfo* FindMedia(TMediaKind kind) {
  for (const TMediaInfo& m : AllMedia()) {
    if (m.kind == kind) return &m;
  }
  return nullptr;
}

// Exact, case-sensitive match on the short name such as "dvd+r", not the description.
const TMediaInfo* FindMediaByName(const std::string& name) {
  for (const TMediaInfo& m : AllMedia()) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

}  // namespace qmk::vrecorder
