/*
 * Checks that a file is a PCM WAV in CD format (format code 1, CD channels, rate and sample size)
 * and finds its samples. It gives the byte offset where they start and how many bytes there are,
 * cut to what the file holds.
 */
#include "audio/cd/track_list.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace {
// Reads four bytes as a little-endian unsigned value.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

bool MeasureCdWav(const std::string& path, uint32_t* headerSize, uint64_t* dataBytes) {
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return false;
  std::ifstream in(path, std::ios::binary);
  uint8_t head[kWavHeaderSize] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  TWavHeaderFields fields;
  if (!ParseWavHeader(head, fields) || !fields.riff || fields.formatCode != 1 ||
      fields.channels != kCdChannels || fields.sampleRate != kCdSampleRate ||
      fields.bitsPerSample != kCdBitsPerSample || std::memcmp(head + 12, "fmt ", 4) != 0)
    return false;
  // Walk the chunks after the format chunk to the samples; every size is
  // checked against the file so a broken header cannot send us past its end.
  uint64_t at = 20 + uint64_t(Le32(head + 16));
  // The 12-byte RIFF header and the 8-byte fmt chunk header give 20, so a 16-byte fmt chunk puts
  // the next chunk at 36; chunks start on even offsets, so an odd size is padded by one.
  at += at & 1;
  // At most 64 chunks are read, and only while a full 8-byte chunk header fits in the file.
  for (int chunks = 0; chunks < 64 && at + 8 <= fileSize; ++chunks) {
    uint8_t chunk[8];
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return false;
    const uint64_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // The header size is returned as 32 bits, so a sample offset beyond that is refused.
      if (at + 8 > 0xFFFFFFFFull) return false;
      *headerSize = static_cast<uint32_t>(at + 8);
      // A declared data size larger than the rest of the file is cut to the rest: data at 36 in a
      // 1044-byte file gives headerSize 44 and at most 1000 bytes.
      const uint64_t room = fileSize - (at + 8);
      *dataBytes = size < room ? size : room;
      return true;
    }
    // The next chunk follows this one's 8-byte header, its data and a pad byte if the size is odd.
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace qmk::audio
