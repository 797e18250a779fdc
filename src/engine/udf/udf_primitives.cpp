/*
 * Encodes the fields shared by UDF descriptors. Crc16 reads a table that a constructor fills once.
 * FinishTag uses Crc16 and then a byte checksum to seal a descriptor, so a caller fills the whole
 * body first and calls FinishTag last. The Put helpers write entity identifiers, character sets,
 * address descriptors, timestamps and dstrings at caller-given offsets.
 */
#include "engine/udf/udf_primitives.h"

#include <cstring>
#include <ctime>

namespace qmk::engine::udf {

namespace {

// Entry i is the CRC of the byte i, shifted through the top bit first with polynomial 1021h.
struct TCrcTable {
  uint16_t v[256];
  TCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      v[i] = crc;
    }
  }
};

const TCrcTable kCrcTable;

constexpr char kImplementationName[] = "*Kelvinworks ForgeUDF";
constexpr uint8_t kOsClass = 6;

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // The top byte of the running CRC, XORed with the next data byte, selects the table entry.
    // Zero length returns 0.
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.v[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

void FinishTag(uint8_t* d, uint16_t id, uint16_t crcLength, uint32_t location) {
  Put16(d, id);
  // Descriptor version 2, byte 5 zero and serial number 1.
  Put16(d + 2, 2);
  d[5] = 0;
  Put16(d + 6, 1);
  // The CRC fields are written before the checksum is taken, because the checksum covers bytes 8
  // to 15.
  Put16(d + 8, Crc16(d + 16, crcLength));
  Put16(d + 10, crcLength);
  Put32(d + 12, location);
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    // Byte 4 holds the checksum itself, so the sum leaves it out.
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  }
  d[4] = sum;
}

void PutRegid(uint8_t* p, std::string_view identifier, std::string_view suffix) {
  std::memset(p, 0, 32);
  // Byte 0, the flags, stays zero. Identifiers longer than 23 bytes and suffixes longer than 8 are
  // cut without notice.
  std::memcpy(p + 1, identifier.data(), identifier.size() < 23 ? identifier.size() : 23);
  std::memcpy(p + 24, suffix.data(), suffix.size() < 8 ? suffix.size() : 8);
}

void PutImplementationId(uint8_t* p) {
  const char suffix[1] = {static_cast<char>(kOsClass)};
  PutRegid(p, kImplementationName, std::string_view(suffix, 1));
}

void PutDomainId(uint8_t* p) {
  // UDF revision 1.50, hard and soft write protection.
  const char suffix[3] = {0x50, 0x01, 0x03};
  PutRegid(p, "*OSTA UDF Compliant", std::string_view(suffix, 3));
}

void PutCharacterSet(uint8_t* p) {
  std::memset(p, 0, 64);
  p[0] = 0;  // CS0
  // The 23 name bytes carry no terminator; the memset leaves the rest of the field zero.
  std::memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

void PutShortAd(uint8_t* p, uint32_t length, uint32_t position) {
  Put32(p, length);
  Put32(p + 4, position);
}

void PutLongAd(uint8_t* p, uint32_t length, uint32_t lbn, uint16_t partition) {
  // Bytes 10 to 15 stay zero.
  std::memset(p, 0, 16);
  Put32(p, length);
  Put32(p + 4, lbn);
  Put16(p + 8, partition);
}

void PutExtent(uint8_t* p, uint32_t length, uint32_t location) {
  Put32(p, length);
  Put32(p + 4, location);
}

void MakeTimestamp(int64_t unixTime, uint8_t* out) {
  std::memset(out, 0, 12);
  time_t t = static_cast<time_t>(unixTime);
  struct tm u {};
  gmtime_r(&t, &u);
  Put16(out, 0x1000);  // type 1 (local time), offset 0
  // tm_year counts from 1900 and tm_mon from 0.
  Put16(out + 2, static_cast<uint16_t>(u.tm_year + 1900));
  out[4] = static_cast<uint8_t>(u.tm_mon + 1);
  out[5] = static_cast<uint8_t>(u.tm_mday);
  out[6] = static_cast<uint8_t>(u.tm_hour);
  out[7] = static_cast<uint8_t>(u.tm_min);
  out[8] = static_cast<uint8_t>(u.tm_sec);
}

void PutDstring(uint8_t* p, size_t fieldLength, const std::string& text) {
  std::memset(p, 0, fieldLength);
  if (text.empty() || fieldLength < 2) return;
  // At most fieldLength - 1 bytes are kept. With a 32-byte field, 31 bytes are kept whole and 40
  // are cut to 31; the last byte holds n.
  size_t n = text.size() < fieldLength - 1 ? text.size() : fieldLength - 1;
  std::memcpy(p, text.data(), n);
  p[fieldLength - 1] = static_cast<uint8_t>(n);
}

}  // namespace qmk::engine::udf
