/*
 * Builds and reads the fixed 44-byte CD WAV header using explicit little-endian byte helpers, so
 * results do not depend on the host's byte order. ParseWavHeader only records what sits at each
 * fixed offset. IsCdQualityLayout judges those fields, and IsCDQualityWav combines both with a
 * check that the file is long enough for the declared data.
 */
#include "audio/decode/wav_header.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qmk::audio {

namespace {

// Stores the low byte first, as WAV requires; the readers below undo this the same way.
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool TagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

TWavHeaderBytes BuildCdWavHeader(std::uint32_t dataBytes) {
  TWavHeaderBytes h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size counts every byte after the first 8: 36 more header bytes plus the data. For
  // example, 176400 data bytes give 176436.
  PutLe32(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  // A format chunk of 16 bytes holding format code 1, which is plain PCM.
  PutLe32(&h[16], 16);
  PutLe16(&h[20], 1);
  PutLe16(&h[22], kCdChannels);
  PutLe32(&h[24], kCdSampleRate);
  PutLe32(&h[28], kCdBytesPerSecond);
  PutLe16(&h[32], kCdBlockAlign);
  PutLe16(&h[34], kCdBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], dataBytes);
  return h;
}

bool ParseWavHeader(std::span<const std::uint8_t> bytes, TWavHeaderFields& f) {
  f = TWavHeaderFields{};
  if (bytes.size() < kWavHeaderSize) return false;
  const std::uint8_t* p = bytes.data();
  // Each check only sets a flag, so a damaged header still yields all of its numeric fields for
  // the caller to inspect.
  f.riff = TagIs(p, "RIFF") && TagIs(p + 8, "WAVE");
  f.fmtAt12 = TagIs(p + 12, "fmt ") && GetLe32(p + 16) == 16;
  f.dataAt36 = TagIs(p + 36, "data");
  f.riffSize = GetLe32(p + 4);
  f.formatCode = GetLe16(p + 20);
  f.channels = GetLe16(p + 22);
  f.sampleRate = GetLe32(p + 24);
  f.bitsPerSample = GetLe16(p + 34);
  f.dataSize = GetLe32(p + 40);
  return true;
}

bool IsCdQualityLayout(const TWavHeaderFields& f) {
  // A data size that ends inside a sample frame is no CD audio as it is.
  return f.riff && f.fmtAt12 && f.dataAt36 && f.formatCode == 1 && f.channels == kCdChannels &&
         f.sampleRate == kCdSampleRate && f.bitsPerSample == kCdBitsPerSample &&
         f.dataSize % kCdBlockAlign == 0;
}

bool IsCDQualityWav(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  TWavHeaderBytes bytes{};
  // A file shorter than 44 bytes gives got < 44, and ParseWavHeader then returns false.
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  TWavHeaderFields fields;
  if (!ParseWavHeader(std::span<const std::uint8_t>(bytes.data(), got), fields)) return false;
  // Samples the header promises but the file does not hold are not used as they are.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // For example, a dataSize of 176400 needs a file of at least 176444 bytes; trailing bytes beyond
  // that are allowed.
  if (error || size < kWavHeaderSize + std::uintmax_t{fields.dataSize}) return false;
  return IsCdQualityLayout(fields);
}

}  // namespace qmk::audio
