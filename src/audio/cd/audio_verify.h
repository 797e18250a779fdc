// Read-back verification of an audio CD: every track read with READ CD as
// CD-DA and compared sample by sample (a sample being one stereo pair of
// 16-bit values, 4 bytes) with the WAV file it was written from.
//
// Drives start audio reads a fixed number of samples early or late (their
// read offset). The offset is found once, on the first track with sound to
// match, within +-3000 samples; every track is then compared at it. The
// samples at a track's edges that the offset moves out of the track are
// not compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/decode/cd_audio_drives.h"

namespace qmk::audio {

constexpr uint32_t kSamplesPerFrame = 588;
constexpr int kMaxReadOffsetSamples = 3000;

enum class TTrackVerdict { kExact, kDiffers, kUnreadable, kMissing };

struct TTrackCheck {
  int number = 0;  // on the disc, from 1
  std::string wavPath;
  TTrackVerdict verdict = TTrackVerdict::kExact;
  uint64_t firstSample = 0;       // into the track: the first difference or the first unreadable frame
  uint64_t differingSamples = 0;  // kDiffers
  // "exact", "differs from mm:ss.ff (N samples)", "unreadable from mm:ss.ff",
  // "not on the disc".
  std::string Text() const;
};

struct TAudioCheck {
  bool offsetFound = false;
  int offsetSamples = 0;
  int discTracks = 0;  // audio tracks the disc holds
  std::vector<TTrackCheck> tracks;
  bool aborted = false;
  // Every file matched its track and the disc holds no other tracks.
  bool Ok() const;
};

// "mm:ss.ff" of a sample position (ff: frames of 1/75 second).
std::string SampleTime(uint64_t sample);

class TAudioVerifier {
 public:
  // Reports the bytes of samples compared so far, of all, and the track.
  using TProgress = std::function<void(uint64_t done, uint64_t total, int track)>;

  TAudioVerifier(ICdAudioDrives& drives, int drive) : drives_(drives), drive_(drive) {}
  TProgress OnProgress;
  std::function<bool()> AbortRequested;

  // Track N of the disc against wavs[N - 1] (CD-quality WAV files).
  TAudioCheck Verify(const std::vector<std::string>& wavs);

 private:
  struct TTrackSource;
  bool FindOffset(const TTrackSource& track, int* offset);
  TTrackCheck Compare(const TTrackSource& track, int offset, uint64_t& done, uint64_t total);

  ICdAudioDrives& drives_;
  int drive_;
};

}  // namespace qmk::audio
