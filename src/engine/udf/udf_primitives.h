// Building blocks shared by every UDF structure: little-endian fields, the
// descriptor tag with its checksum and CRC, entity identifiers, character
// set fields, timestamps and address descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmk::engine::udf {

constexpr uint32_t kSector = 2048;

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Descriptor tag identifiers.
enum TTagId : uint16_t {
  kTagPrimaryVolume = 1,
  kTagAnchor = 2,
  kTagImplementationUse = 4,
  kTagPartition = 5,
  kTagLogicalVolume = 6,
  kTagUnallocatedSpace = 7,
  kTagTerminating = 8,
  kTagIntegrity = 9,
  kTagFileSet = 256,
  kTagFileIdentifier = 257,
  kTagFileEntry = 261,
};

// File types of an ICB tag.
constexpr uint8_t kFileTypeFolder = 4;
constexpr uint8_t kFileTypeFile = 5;

// CRC-CCITT (polynomial 1021h, initial value 0, no reflection).
uint16_t Crc16(const uint8_t* data, size_t length);

// Writes the 16-byte tag at `d`: identifier, version 2, serial number 1, the
// CRC over the `crcLength` bytes that follow the tag, the location and the
// checksum. The descriptor body must be complete before this is called.
void FinishTag(uint8_t* d, uint16_t id, uint16_t crcLength, uint32_t location);

// Entity identifier (32 bytes): flags 0, identifier, suffix.
void PutRegid(uint8_t* p, std::string_view identifier, std::string_view suffix);
// The engine's implementation identifier.
void PutImplementationId(uint8_t* p);
// The domain identifier of UDF 1.50 volumes (write protected).
void PutDomainId(uint8_t* p);
// Character set field (64 bytes): CS0 "OSTA Compressed Unicode".
void PutCharacterSet(uint8_t* p);
// Short allocation descriptor (8 bytes) and long one (16 bytes).
void PutShortAd(uint8_t* p, uint32_t length, uint32_t position);
void PutLongAd(uint8_t* p, uint32_t length, uint32_t lbn, uint16_t partition);
// Extent descriptor (8 bytes): length, absolute location.
void PutExtent(uint8_t* p, uint32_t length, uint32_t location);

// A UDF timestamp (12 bytes) for `unixTime` in UTC: type 1, offset 0, zero
// sub-second fields.
void MakeTimestamp(int64_t unixTime, uint8_t* out);

// A dstring field of `fieldLength` bytes holding compressed bytes `text`
// (compression ID included); the last byte holds their length. Empty text
// leaves the whole field zero.
void PutDstring(uint8_t* p, size_t fieldLength, const std::string& text);

}  // namespace qmk::engine::udf
