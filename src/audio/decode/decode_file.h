// Converts one audio file or CD track into a CD-quality WAV file. No
// sequencing and no texts here: the decoding run (audio_decoder.h) and the
// command-line tool build on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/decode/cd_audio_drives.h"

namespace qmk::audio {

enum class TDecodeOutcome {
  kConverted,  // the whole source is in the WAV file
  kPartial,    // decoding broke off or skipped damaged parts; what was decoded is kept
  kFailed,     // nothing could be decoded (no WAV file is left behind)
  kAborted,    // the abort flag ended the file at a buffer boundary
};

struct TDecodeFileResult {
  TDecodeOutcome outcome = TDecodeOutcome::kFailed;
  std::string errorText;        // why it failed or broke off, for logs
  std::uint64_t dataBytes = 0;  // bytes of samples written after the header
  int sourceChannels = 0;
  int sourceSampleRate = 0;
  int sourceBitsPerSample = 0;
  bool resampled = false;       // the rate converter was in the chain
  int damagedPackets = 0;       // skipped by the decoder
};

struct TDecodeCallbacks {
  // Checked before every buffer; true ends the file there.
  std::function<bool()> abortRequested;
  // Called after every buffer with the part of the source done so far (0-1);
  // the place to let the user interface breathe.
  std::function<void(double fraction)> bufferDone;
};

// Decodes `sourcePath` with FFmpeg into `wavPath`, which is created and must
// not exist yet: an existing file there is left alone and the decode fails.
TDecodeFileResult DecodeFileToWav(const std::string& sourcePath, const std::string& wavPath,
                                  const TDecodeCallbacks& callbacks);

// Reads track `trackIndex` (0-based) of drive `drive` into `wavPath`.
TDecodeFileResult DecodeCdTrackToWav(ICdAudioDrives& drives, int drive, int trackIndex,
                                     const std::string& wavPath,
                                     const TDecodeCallbacks& callbacks);

}  // namespace qmk::audio
