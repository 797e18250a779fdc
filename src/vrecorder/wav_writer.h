// Writes CD-quality audio (44100 Hz, 16-bit, stereo, little-endian) as a
// RIFF WAVE file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qmk::vrecorder {

class TWavWriter {
 public:
  ~TWavWriter();
  // `dataBytes` is the exact amount that Write will receive.
  bool Open(const std::string& path, uint64_t dataBytes);
  bool Write(const uint8_t* data, size_t size);
  bool Close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace qmk::vrecorder
