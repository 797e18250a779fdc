// Little/big/both-endian field writers (and the little-endian reader) for ISO 9660 structures.
#pragma once

#include <cstdint>
#include <cstring>

namespace qmk::engine::iso {

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline uint32_t GetLe32(const uint8_t* p) {
  // The cast on p[3] makes the top shift unsigned, so a set high bit reads correctly: bytes 01 00
  // 00 80 give 0x80000001.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// "Both-byte-order" fields: little-endian followed by big-endian.
inline void PutBoth16(uint8_t* p, uint16_t v) {
  PutLe16(p, v);
  PutBe16(p + 2, v);
}
inline void PutBoth32(uint8_t* p, uint32_t v) {
  PutLe32(p, v);
  // The big-endian copy starts 4 bytes later, so 0x12345678 fills 8 bytes as 78 56 34 12 12 34 56
  // 78.
  PutBe32(p + 4, v);
}

constexpr uint32_t kSector = 2048;
// Rounds up to whole 2048-byte sectors: 0 bytes give 0, 1 and 2048 give 1, and 2049 gives 2.
inline uint32_t SectorsFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + kSector - 1) / kSector); }

}  // namespace qmk::engine::iso
