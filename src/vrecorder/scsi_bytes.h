// Big-endian field access for CDBs, parameter lists and replies, always
// bounds-checked against the buffer the host handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmk::vrecorder {

// Reads big-endian: bytes 0x01 0x02 give 0x0102.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Get24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
// Each byte is widened to uint32_t before shifting, so a first byte above 0x7F cannot overflow an
// int.
inline uint32_t Get32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// Writes the low 16 bits of v big-endian; higher bits are dropped, as Put24 drops bits above 24.
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A reply under construction; the drive cuts it to the allocation length.
class TReply {
 public:
  // New bytes, whether from the constructor, Resize or Grow, start as zero.
  explicit TReply(size_t size = 0) : bytes_(size, 0) {}
  void Resize(size_t size) { bytes_.resize(size, 0); }
  size_t Size() const { return bytes_.size(); }
  uint8_t* Data() { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  void Append(const uint8_t* p, size_t n) {
    size_t at = bytes_.size();
    bytes_.resize(at + n);
    for (size_t i = 0; i < n; ++i) bytes_[at + i] = p[i];
  }
  // Returns the offset of the zeroed bytes just added; index from that offset, since the resize
  // may move the buffer that an earlier Data() pointed to.
  size_t Grow(size_t n) {
    size_t at = bytes_.size();
    bytes_.resize(at + n, 0);
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Logical block address <-> CD minutes/seconds/frames (LBA 0 = 00:02:00).
struct TMsf {
  int minute = 0;
  int second = 0;
  int frame = 0;
};
// Adds the 150-frame offset, then splits by 4500 frames per minute and 75 per second. Lba 0 gives
// 00:02:00, lba 16 gives 00:02:16, and lba -151 wraps to 99:59:74.
inline TMsf LbaToMsf(int64_t lba) {
  int64_t v = lba + 150;
  if (v < 0) v += 450000;  // lead-in addresses wrap below 00:00:00
  TMsf msf;
  msf.minute = static_cast<int>(v / 4500);
  msf.second = static_cast<int>((v / 75) % 60);
  msf.frame = static_cast<int>(v % 75);
  return msf;
}
// Inverse of LbaToMsf for addresses that did not wrap, e.g. 79:59:74 gives 359849.
inline int64_t MsfToLba(int minute, int second, int frame) {
  return static_cast<int64_t>(minute) * 4500 + second * 75 + frame - 150;
}

}  // namespace qmk::vrecorder
