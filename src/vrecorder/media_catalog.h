// The media the virtual drive accepts: names, MMC profiles, default sizes and
// the speeds a typical writer offers for each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::vrecorder {

enum class TMediaKind : uint8_t {
  kNone,
  kCdR,
  kCdRw,
  kDvdR,
  kDvdRw,
  kDvdPlusR,
  kDvdPlusRw,
  kDvdPlusRDl,
  kDvdRam,
  kBdR,
  kBdRe,
};

enum class TMediaFamily : uint8_t { kCd, kDvd, kBd };

struct TMediaInfo {
  TMediaKind kind;
  const char* name;          // the name quillmark-vdrive uses ("dvd+r")
  const char* description;   // human name ("DVD+R")
  uint16_t profile;          // MMC profile when blank / as inserted
  TMediaFamily family;
  int64_t defaultCapacity;   // user blocks of a blank medium
  bool writeOnce;            // CD-R, DVD-R, DVD+R, DVD+R DL, BD-R
  bool erasable;             // reported in READ DISC INFORMATION
  std::vector<uint32_t> writeSpeeds;  // kB/s (1000 bytes), fastest first
  uint32_t maxReadSpeed;              // kB/s
};

// Profile numbers.
constexpr uint16_t kProfileCdRom = 0x0008;
constexpr uint16_t kProfileCdR = 0x0009;
constexpr uint16_t kProfileCdRw = 0x000A;
constexpr uint16_t kProfileDvdRom = 0x0010;
constexpr uint16_t kProfileDvdRSeq = 0x0011;
constexpr uint16_t kProfileDvdRam = 0x0012;
constexpr uint16_t kProfileDvdRwRestricted = 0x0013;
constexpr uint16_t kProfileDvdRwSeq = 0x0014;
constexpr uint16_t kProfileDvdPlusRw = 0x001A;
constexpr uint16_t kProfileDvdPlusR = 0x001B;
constexpr uint16_t kProfileDvdPlusRDl = 0x002B;
constexpr uint16_t kProfileBdRom = 0x0040;
constexpr uint16_t kProfileBdRSrm = 0x0041;
constexpr uint16_t kProfileBdRe = 0x0043;

// Every medium the drive knows, in a fixed order.
const std::vector<TMediaInfo>& AllMedia();
// Null for kNone or an unknown kind / name.
const TMediaInfo* FindMedia(TMediaKind kind);
const TMediaInfo* FindMediaByName(const std::string& name);

// Formatted capacity a BD-RE gets with the default spare areas.
constexpr int64_t kBdReDefaultFormatted = 11826176;

// Drive write buffer size in bytes.
constexpr uint32_t kDriveBufferBytes = 2 * 1024 * 1024;

}  // namespace qmk::vrecorder
