// Helpers shared by the data engine tests: temporary folders, files and a
// reader for the directory records of a built header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../test_files.h"
#include "engine/tree/image_builder.h"
#include "platform/find_data.h"

namespace qmk::test {

// A find record for entries made without a source on disk.
inline platform::TFindData FindRecord(const std::u16string& name, uint64_t size, bool folder = false) {
  platform::TFindData d;
  d.attributes = folder ? platform::kAttrDirectory : platform::kAttrArchive;
  d.lastWriteTime = platform::UnixToFileTime(1700000000);
  d.longName = name;
  d.SetSize(size);
  return d;
}

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct TRecord {
  uint32_t offset;  // within the directory
  uint8_t length;
  uint32_t extent;
  uint32_t dataLength;
  uint8_t flags;
  std::string name;  // raw name bytes
};

// Reads every record of a directory of `size` bytes starting at `dir`.
inline std::vector<TRecord> ReadRecords(const uint8_t* dir, uint32_t size) {
  std::vector<TRecord> out;
  uint32_t pos = 0;
  while (pos < size) {
    uint8_t len = dir[pos];
    if (len == 0) {
      pos = (pos / 2048 + 1) * 2048;
      continue;
    }
    const uint8_t* r = dir + pos;
    out.push_back({pos, len, Le32(r + 2), Le32(r + 10), r[25], std::string(reinterpret_cast<const char*>(r + 33), r[32])});
    pos += len;
  }
  return out;
}

}  // namespace qmk::test
