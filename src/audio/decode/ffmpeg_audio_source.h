// One audio file opened with FFmpeg (loaded by the first Open): its first
// audio stream, decoded frame by frame. Only local files and the container
// formats of the program's audio list are accepted, so a crafted file cannot
// make the demuxer open other files or network addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

namespace qmk::audio {

// How a decode ended.
enum class TSourceStatus {
  kFrame,        // a frame is ready
  kEnd,          // the stream ended normally
  kReadError,    // the file could not be read further
};

class TFfmpegAudioSource {
 public:
  TFfmpegAudioSource();
  ~TFfmpegAudioSource();
  TFfmpegAudioSource(const TFfmpegAudioSource&) = delete;
  TFfmpegAudioSource& operator=(const TFfmpegAudioSource&) = delete;

  // Opens the file and its decoder. On failure ErrorText() says why.
  bool Open(const std::string& path);
  void Close();

  // The stream as the decoder describes it.
  int Channels() const;
  int SampleRate() const;
  // 8 for 8-bit samples, 16 for 16-bit, 24/32 for wider integer or float.
  int BitsPerSample() const;
  // Length in seconds from the container (exact for PCM, estimated for some
  // compressed files without an index), or -1 when unknown.
  double DurationSeconds() const;
  // True when that length comes from the file's own header or index rather
  // than from a guess by the bit rate, so a shorter decode means lost audio.
  bool DurationDeclared() const;
  // Position of the last frame read, 0 to 1, for progress displays.
  double Fraction() const;

  // Decodes the next frame. Frames the decoder rejects are skipped and
  // counted (the way a player carries on past a damaged frame).
  TSourceStatus NextFrame();
  // The frame of the last kFrame result; valid until the next call.
  const AVFrame* Frame() const;

  // Damaged packets skipped so far.
  int DecodeErrors() const;
  const std::string& ErrorText() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The text of an FFmpeg error code.
std::string FfmpegErrorText(int code);

}  // namespace qmk::audio
