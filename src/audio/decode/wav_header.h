// The 44-byte header of a CD-quality WAV file (PCM, 44100 Hz, 2 channels,
// 16 bits, little-endian) and the check whether a file already is one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qmk::audio {

constexpr int kCdSampleRate = 44100;
constexpr int kCdChannels = 2;
constexpr int kCdBitsPerSample = 16;
constexpr int kCdBytesPerSecond = 176400;
constexpr int kCdBlockAlign = 4;
constexpr int kCdFrameBytes = 2352;  // one CD audio frame, 1/75 second
constexpr std::size_t kWavHeaderSize = 44;

using TWavHeaderBytes = std::array<std::uint8_t, kWavHeaderSize>;

// The header for `dataBytes` bytes of CD audio; the RIFF size is dataBytes + 36.
TWavHeaderBytes BuildCdWavHeader(std::uint32_t dataBytes);

// The fields of a 44-byte header, read without trusting the bytes.
struct TWavHeaderFields {
  bool riff = false;        // "RIFF" at 0 and "WAVE" at 8
  bool fmtAt12 = false;     // "fmt " at 12 with a 16-byte format chunk
  bool dataAt36 = false;    // "data" at 36, so the samples start at byte 44
  std::uint32_t riffSize = 0;
  std::uint16_t formatCode = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint32_t dataSize = 0;
};

// Reads the fields at their fixed places. Returns false when fewer than 44
// bytes are given.
bool ParseWavHeader(std::span<const std::uint8_t> bytes, TWavHeaderFields& fields);

// True when the fields describe PCM 44100 Hz stereo 16-bit samples laid out
// right after a plain 44-byte header, the form the audio CD writer reads
// from byte 44. Files with extra chunks before the samples are not, because
// the writer would play those chunk bytes as sound.
bool IsCdQualityLayout(const TWavHeaderFields& fields);

// Reads the first 44 bytes of `path` and applies IsCdQualityLayout. False
// when the file cannot be read.
bool IsCDQualityWav(const std::string& path);

}  // namespace qmk::audio
