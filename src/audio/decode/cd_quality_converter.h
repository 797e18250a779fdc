// Turns decoded frames of any sample format, channel count and rate into
// interleaved 16-bit stereo at 44100 Hz: 8-bit (and wider) samples become
// 16-bit, a mono channel is copied unchanged to both sides, and other rates
// are resampled by a windowed-sinc filter (Blackman-Nuttall window, 30 taps).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace qmk::audio {

struct TFfmpegApi;

class TCdQualityConverter {
 public:
  TCdQualityConverter() = default;
  ~TCdQualityConverter();
  TCdQualityConverter(const TCdQualityConverter&) = delete;
  TCdQualityConverter& operator=(const TCdQualityConverter&) = delete;

  // Converts one frame and appends the result to `out` (4 bytes a sample
  // frame). A frame whose format differs from the previous ones ends the
  // previous run (its resampler is drained) and starts a new one.
  bool Convert(const AVFrame* frame, std::vector<std::uint8_t>& out);
  // Drains the resampler at the end of the stream and appends the rest. The
  // output of a run always holds round(inputSamples * 44100 / rate) sample
  // frames, so the length of the sound is kept to the sample.
  bool Flush(std::vector<std::uint8_t>& out);

  // True while the current run needs sample-rate conversion.
  bool Resampling() const { return inRate_ != 0 && inRate_ != 44100; }
  const std::string& ErrorText() const { return errorText_; }

 private:
  bool Start(const AVFrame* frame);
  bool Drain(std::vector<std::uint8_t>& out);
  void Release();

  const TFfmpegApi* ff_ = nullptr;  // set by the first Start
  SwrContext* swr_ = nullptr;
  int inFormat_ = -1;
  int inRate_ = 0;
  int inChannels_ = 0;
  std::uint64_t inLayoutMask_ = 0;
  std::int64_t inSamples_ = 0;   // of the current run
  std::int64_t outSamples_ = 0;  // of the current run
  std::string errorText_;
};

}  // namespace qmk::audio
