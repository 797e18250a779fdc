/*
 * Writes one WAV file either from a source that FFmpeg decodes or from a CD track read frame by
 * frame. The file path takes frames from TFfmpegAudioSource and converts them with
 * TCdQualityConverter. The converted bytes are collected in a buffer and appended to
 * TWavFileWriter once they pass kFlushBytes. The CD path copies raw frames straight to the writer.
 * Both paths set the outcome while they run and end through Finish, which keeps or discards the
 * file; the callbacks are polled for an abort and told the progress at buffer boundaries.
 */
#include "audio/decode/decode_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "audio/decode/cd_quality_converter.h"
#include "audio/decode/ffmpeg_audio_source.h"
#include "audio/decode/wav_file_writer.h"
#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace {

// Converted samples are collected up to this size before they go to the file.
constexpr std::size_t kFlushBytes = 256 * 1024;
// A decode that ends this much before the length the file declares has lost
// audio (a truncated or damaged file): 0.1 s plus 1 % of the length, well
// above the encoder padding some formats count in their length.
constexpr double kShortfallSeconds = 0.1;
constexpr double kShortfallShare = 0.01;
// CD frames read from a drive at once (about 64 KiB).
constexpr std::uint32_t kCdFramesPerRead = 27;

// An unset callback counts as no abort.
bool Aborted(const TDecodeCallbacks& callbacks) {
  return callbacks.abortRequested && callbacks.abortRequested();
}

void BufferDone(const TDecodeCallbacks& callbacks, double fraction) {
  if (callbacks.bufferDone) callbacks.bufferDone(fraction);
}

// Ends a file: keeps it unless nothing at all could be decoded.
void Finish(TWavFileWriter& writer, TDecodeFileResult& result) {
  // A failed decode leaves no file behind. In every other outcome the byte count is taken before
  // Finish writes the header.
  if (result.outcome == TDecodeOutcome::kFailed) {
    writer.Discard();
    return;
  }
  result.dataBytes = writer.DataBytes();
  if (!writer.Finish()) {
    result.outcome = TDecodeOutcome::kFailed;
    result.errorText = "cannot write " + writer.Path();
    // If the header cannot be completed, the unusable file is deleted and the result becomes a
    // failure.
    std::remove(writer.Path().c_str());
  }
}

}  // namespace

TDecodeFileResult DecodeFileToWav(const std::string& sourcePath, const std::string& wavPath,
                                  const TDecodeCallbacks& callbacks) {
  TDecodeFileResult result;
  TFfmpegAudioSource source;
  if (!source.Open(sourcePath)) {
    result.errorText = source.ErrorText();
    return result;
  }
  result.sourceChannels = source.Channels();
  result.sourceSampleRate = source.SampleRate();
  result.sourceBitsPerSample = source.BitsPerSample();

  TWavFileWriter writer;
  if (!writer.Create(wavPath)) {
    result.errorText = "cannot create " + wavPath;
    return result;
  }

  TCdQualityConverter converter;
  std::vector<std::uint8_t> pending;
  // Reserves two flush sizes, since one frame's output can push the buffer past kFlushBytes before
  // it is written.
  pending.reserve(kFlushBytes * 2);
  bool anyFrame = false;
  double decodedSeconds = 0;
  bool writeFailed = false;
  // Starts as converted and is lowered as problems appear.
  result.outcome = TDecodeOutcome::kConverted;

  auto writePending = [&]() {
    // The buffer is cleared even when Append fails. writeFailed then stops the loop and skips the
    // final flush.
    if (!pending.empty() && !writer.Append(pending.data(), pending.size())) writeFailed = true;
    pending.clear();
  };

  for (;;) {
    if (Aborted(callbacks)) {
      result.outcome = TDecodeOutcome::kAborted;
      break;
    }
    const TSourceStatus status = source.NextFrame();
    if (status == TSourceStatus::kEnd) break;
    if (status == TSourceStatus::kReadError) {
      result.outcome = TDecodeOutcome::kPartial;
      result.errorText = source.ErrorText();
      break;
    }
    anyFrame = true;
    // Decoded time is summed at each frame's own rate, before conversion, for the shortfall check
    // below.
    if (source.Frame()->sample_rate > 0) {
      decodedSeconds += static_cast<double>(source.Frame()->nb_samples) / source.Frame()->sample_rate;
    }
    if (!converter.Convert(source.Frame(), pending)) {
      result.outcome = TDecodeOutcome::kPartial;
      result.errorText = converter.ErrorText();
      break;
    }
    // Stays true once any run has needed rate conversion.
    result.resampled = result.resampled || converter.Resampling();
    if (pending.size() >= kFlushBytes) {
      writePending();
      if (writeFailed) break;
      BufferDone(callbacks, source.Fraction());
    }
  }
  if (!writeFailed) {
    // The resampler's tail is also written after an abort, a read error or a conversion error, so
    // the kept audio ends with the samples still in the filter.
    converter.Flush(pending);
    writePending();
  }
  result.damagedPackets = source.DecodeErrors();
  // The checks run in order of precedence: a write failure first, then no frames at all, then
  // damaged packets. An abort with no frames keeps its aborted outcome.
  if (writeFailed) {
    // Out of room (or past what a WAV header can describe): keep what is written.
    result.outcome = writer.DataBytes() > 0 ? TDecodeOutcome::kPartial : TDecodeOutcome::kFailed;
    result.errorText = "cannot write " + wavPath;
  } else if (!anyFrame && result.outcome != TDecodeOutcome::kAborted) {
    result.outcome = TDecodeOutcome::kFailed;
    if (result.errorText.empty()) result.errorText = "no audio could be decoded";
  } else if (result.outcome == TDecodeOutcome::kConverted && result.damagedPackets > 0) {
    result.outcome = TDecodeOutcome::kPartial;
    result.errorText = std::to_string(result.damagedPackets) + " damaged packets skipped";
  }
  if (result.outcome == TDecodeOutcome::kConverted && source.DurationDeclared()) {
    const double declared = source.DurationSeconds();
    // Applies only while the outcome is still converted. For a declared 200 s, the threshold is
    // 200 - 0.1 - 2 = 197.9 s, so 197.8 s decoded counts as ending early.
    if (decodedSeconds < declared - kShortfallSeconds - declared * kShortfallShare) {
      result.outcome = TDecodeOutcome::kPartial;
      char text[96];
      std::snprintf(text, sizeof text, "ends early: %.2f of %.2f seconds decoded", decodedSeconds,
                    declared);
      result.errorText = text;
    }
  }
  Finish(writer, result);
  // Reports completion after every outcome, failures included.
  BufferDone(callbacks, 1.0);
  return result;
}

TDecodeFileResult DecodeCdTrackToWav(ICdAudioDrives& drives, int drive, int trackIndex,
                                     const std::string& wavPath,
                                     const TDecodeCallbacks& callbacks) {
  TDecodeFileResult result;
  std::uint32_t startLba = 0;
  std::uint32_t frames = 0;
  // A negative drive never reaches the interface. The disc check runs only for a valid index, so a
  // missing disc and a missing track get different texts.
  if (drive < 0 || !drives.TrackExtent(drive, trackIndex, startLba, frames)) {
    result.errorText = drive >= 0 && !drives.DiscPresent(drive)
                           ? "no disc in the drive"
                           : "no audio track " + std::to_string(trackIndex + 1) + " on the drive";
    return result;
  }
  result.sourceChannels = kCdChannels;
  result.sourceSampleRate = kCdSampleRate;
  result.sourceBitsPerSample = kCdBitsPerSample;

  TWavFileWriter writer;
  if (!writer.Create(wavPath)) {
    result.errorText = "cannot create " + wavPath;
    return result;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kCdFramesPerRead) * kCdFrameBytes);
  result.outcome = TDecodeOutcome::kConverted;
  std::uint32_t done = 0;
  while (done < frames) {
    if (Aborted(callbacks)) {
      result.outcome = TDecodeOutcome::kAborted;
      break;
    }
    // The last read is shorter: a 100-frame track is read as 27, 27, 27 and 19 frames.
    const std::uint32_t count = std::min(kCdFramesPerRead, frames - done);
    if (!drives.ReadAudioFrames(drive, startLba + done, count, buffer.data())) {
      // A failed first read means nothing was written, so Finish discards the file.
      result.outcome = done > 0 ? TDecodeOutcome::kPartial : TDecodeOutcome::kFailed;
      result.errorText = "read error at frame " + std::to_string(startLba + done);
      break;
    }
    if (!writer.Append(buffer.data(), static_cast<std::size_t>(count) * kCdFrameBytes)) {
      result.outcome = TDecodeOutcome::kPartial;
      result.errorText = "cannot write " + wavPath;
      break;
    }
    done += count;
    BufferDone(callbacks, static_cast<double>(done) / frames);
  }
  Finish(writer, result);
  return result;
}

}  // namespace qmk::audio
