// The files, tracks and indexes of an audio CD, and the WAV measurements
// that decide where each file's samples start and how many frames it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::audio {

constexpr uint32_t kFrameBytes = 2352;
constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kLeadFrames = 150;
constexpr uint64_t kLeadBytes = 352800;  // the two silent seconds before track 1
constexpr int kMaxIndexes = 10000;
constexpr int kMaxTrackIndexes = 100;
// A CD track plays at least four seconds; shorter audio is padded with silence.
constexpr uint32_t kMinTrackFrames = 4 * kFramesPerSecond;
// Sample bytes of a file whose data size was not measured.
constexpr uint64_t kUnmeasured = ~uint64_t{0};

enum TFileType : uint8_t { ftNone, ftWave, ftMP3, ftBinary, ftMotorola, ftAIFF };
enum TTrackType : uint8_t {
  ttAudio,
  ttCDG,
  ttMode1_2048,
  ttMode1_2352,
  ttMode2_2336,
  ttMode2_2352,
  ttCDI2336,
  ttCDI2352
};

struct TTrack {
  uint8_t trackType = ttAudio;
  uint8_t copyPermitted = 0, data = 0, fourChannels = 0, preEmphasis = 0;
  uint32_t pregap = 0;
  uint32_t postgap = 0;
  int8_t indexCount = 0;
};

struct TFiles {
  std::string fileName;
  uint8_t fileType = ftNone;  // as the caller numbered it: 0 WAV, 2 binary
  uint64_t lengthFrames = 0;
  uint32_t headerSize = 0;
  // Bytes of samples the file holds after its header; frames beyond them
  // (the rest of the last frame, the padding of a short track) are silence.
  uint64_t dataBytes = kUnmeasured;
  uint32_t paddedFrames = 0;  // silence added to reach kMinTrackFrames
  std::vector<TTrack> tracks;
  std::vector<uint32_t> indexPositions;
  std::vector<uint32_t> indexLengths;
};

// Where the samples of a CD-quality WAV file start and how many bytes they
// are. False when the file is not RIFF/WAVE PCM 44100 Hz stereo 16-bit, or
// has no data chunk inside the file.
bool MeasureCdWav(const std::string& path, uint32_t* headerSize, uint64_t* dataBytes);

// Frames needed for `bytes` bytes, a partial frame counting as a whole one.
inline uint64_t FramesFor(uint64_t bytes) {
  return (bytes + kFrameBytes - 1) / kFrameBytes;
}

}  // namespace qmk::audio
