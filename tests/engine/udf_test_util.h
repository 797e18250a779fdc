// An independent reader of the UDF structures the engine writes, for the
// tests: tag checks (checksum, CRC, location), file entries and file
// identifiers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::test {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// CRC-CCITT bit by bit (polynomial 1021h, initial 0).
inline uint16_t BitCrc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Checks a descriptor tag: identifier, version 2, checksum, CRC, location.
inline ::testing::AssertionResult TagIs(const uint8_t* d, uint16_t id, uint32_t location) {
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  }
  const uint16_t crcLength = U16(d + 10);
  if (U16(d) != id) return ::testing::AssertionFailure() << "tag " << U16(d) << " instead of " << id;
  if (U16(d + 2) != 2) return ::testing::AssertionFailure() << "version " << U16(d + 2);
  if (d[4] != sum) return ::testing::AssertionFailure() << "checksum of tag " << id;
  if (U16(d + 8) != BitCrc(d + 16, crcLength)) return ::testing::AssertionFailure() << "CRC of tag " << id;
  if (U32(d + 12) != location) {
    return ::testing::AssertionFailure() << "tag " << id << " at " << U32(d + 12) << " instead of " << location;
  }
  return ::testing::AssertionSuccess();
}

struct TUdfExtent {
  uint32_t length;
  uint32_t position;
};

// The short allocation descriptors of a file entry, up to the first empty one.
inline std::vector<TUdfExtent> EntryExtents(const uint8_t* fe) {
  std::vector<TUdfExtent> out;
  const uint32_t lengthEa = U32(fe + 168), lengthAd = U32(fe + 172);
  for (uint32_t off = 176 + lengthEa; off + 8 <= 176 + lengthEa + lengthAd; off += 8) {
    uint32_t length = U32(fe + off) & 0x3FFFFFFF;
    if (length == 0) break;
    out.push_back({length, U32(fe + off + 4)});
  }
  return out;
}

struct TUdfIdentifier {
  uint32_t offset;          // within the directory data
  uint8_t characteristics;
  std::string identifier;   // raw bytes, compression ID included
  uint32_t icbLbn;
  uint32_t size;
};

// Walks the file identifiers of `bytes` bytes of directory data whose first
// sector has logical block `firstLbn`, checking each tag.
inline std::vector<TUdfIdentifier> ReadIdentifiers(const uint8_t* data, uint32_t bytes, uint32_t firstLbn) {
  std::vector<TUdfIdentifier> out;
  uint32_t pos = 0;
  while (pos < bytes) {
    const uint8_t* f = data + pos;
    EXPECT_TRUE(TagIs(f, 257, firstLbn + pos / 2048)) << "identifier at " << pos;
    const uint32_t lengthFi = f[19], lengthIu = U16(f + 36);
    const uint32_t size = 4 * ((38 + lengthIu + lengthFi + 3) / 4);
    EXPECT_EQ(U16(f + 10), size - 16);
    out.push_back({pos, f[18], std::string(reinterpret_cast<const char*>(f + 38 + lengthIu), lengthFi),
                   U32(f + 24), size});
    pos += size;
  }
  EXPECT_EQ(pos, bytes);
  return out;
}

// Compression ID 16 and big-endian UTF-16.
inline std::string Wide(const std::u16string& s) {
  std::string out(1, '\x10');
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

}  // namespace qmk::test
