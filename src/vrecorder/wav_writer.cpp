/*
 * Writes a 44-byte PCM WAVE header sized from the byte count given to Open, then appends sample
 * bytes unchanged. Open must precede Write, and a wrong count leaves the header's sizes wrong.
 */
#include "vrecorder/wav_writer.h"

#include <cstring>

namespace qmk::vrecorder {

namespace {

void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so the bytes come out little-endian as RIFF needs.
void Le32(uint8_t* p, uint32_t v) {
  Le16(p, v);
  Le16(p + 2, v >> 16);
}

}  // namespace

TWavWriter::~TWavWriter() {
  if (file_) std::fclose(file_);
}

bool TWavWriter::Open(const std::string& path, uint64_t dataBytes) {
  // The RIFF size field stores 36 plus the data length in 32 bits, so larger data cannot be
  // described.
  if (dataBytes > 0xFFFFFFFFull - 36) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Le32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Le32(h + 16, 16);
  Le16(h + 20, 1);        // PCM
  Le16(h + 22, 2);        // stereo
  Le32(h + 24, 44100);
  // Byte rate is 44100 frames × 4 bytes (2 channels × 2 bytes) = 176400.
  Le32(h + 28, 44100 * 4);
  Le16(h + 32, 4);
  Le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Le32(h + 40, static_cast<uint32_t>(dataBytes));
  return std::fwrite(h, 1, sizeof(h), file_) == sizeof(h);
}

bool TWavWriter::Write(const uint8_t* data, size_t size) {
  return file_ && std::fwrite(data, 1, size, file_) == size;
}

bool TWavWriter::Close() {
  if (!file_) return false;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace qmk::vrecorder
