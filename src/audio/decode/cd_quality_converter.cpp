/*
 * Feeds decoded FFmpeg frames through one libswresample context per run of frames that share a
 * sample format, rate, channel count and layout mask. Convert starts a run on the first frame and
 * on every change of format, draining the old run into the same output first. Drain empties the
 * resampler, trims or pads the run to its exact expected length and releases it. Flush is simply a
 * final Drain. The FFmpeg table, the context and the per-run counters are the state these methods
 * share.
 */
#include "audio/decode/cd_quality_converter.h"

#include <algorithm>

#include "audio/decode/ffmpeg_api.h"
#include "audio/decode/ffmpeg_audio_source.h"
#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace {
constexpr int kFilterTaps = 30;
constexpr std::size_t kBytesPerSampleFrame = 4;
}  // namespace

TCdQualityConverter::~TCdQualityConverter() { Release(); }

void TCdQualityConverter::Release() {
  // swr_free leaves swr_ null. Zeroing inRate_ also makes Resampling() false between runs.
  if (ff_) ff_->swr_free(&swr_);
  inFormat_ = -1;
  inRate_ = 0;
  inChannels_ = 0;
  inLayoutMask_ = 0;
  inSamples_ = 0;
  outSamples_ = 0;
}

bool TCdQualityConverter::Start(const AVFrame* frame) {
  Release();
  ff_ = Ffmpeg(&errorText_);
  if (!ff_) return false;
  AVChannelLayout inLayout{};
  // An unordered or empty layout is replaced by the default layout for its channel count (at least
  // one), because the resampler needs a usable input layout.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
    ff_->av_channel_layout_default(&inLayout, std::max(frame->ch_layout.nb_channels, 1));
  } else if (ff_->av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
    errorText_ = "bad channel layout";
    return false;
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  int rc = ff_->swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, kCdSampleRate, &inLayout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
  const int channels = inLayout.nb_channels;
  ff_->av_channel_layout_uninit(&inLayout);
  if (rc < 0 || !swr_) {
    errorText_ = "cannot set up the sample converter: " + FfmpegErrorText(rc);
    return false;
  }
  // These options and the mono matrix below only take effect because they are set before swr_init.
  ff_->av_opt_set_int(swr_, "filter_type", SWR_FILTER_TYPE_BLACKMAN_NUTTALL, 0);
  ff_->av_opt_set_int(swr_, "filter_size", kFilterTaps, 0);
  if (channels == 1) {
    // The one channel goes to both sides at full level; the default mix
    // would lower it by 3 dB.
    const double matrix[2] = {1.0, 1.0};
    ff_->swr_set_matrix(swr_, matrix, 1);
  }
  rc = ff_->swr_init(swr_);
  if (rc < 0) {
    errorText_ = "cannot start the sample converter: " + FfmpegErrorText(rc);
    ff_->swr_free(&swr_);
    return false;
  }
  inFormat_ = frame->format;
  inRate_ = frame->sample_rate;
  inChannels_ = frame->ch_layout.nb_channels;
  // The layout is later compared by its bit mask, and only for native-order layouts. Other orders
  // record 0, so a change among them is seen only through the channel count.
  inLayoutMask_ =
      frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  return true;
}

bool TCdQualityConverter::Convert(const AVFrame* frame, std::vector<std::uint8_t>& out) {
  if (!frame || frame->nb_samples <= 0) return true;
  if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) {
    errorText_ = "frame without sample rate or channels";
    return false;
  }
  const std::uint64_t mask =
      frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  // Any difference from the current run, or no run at all, starts a new one. The old run's
  // buffered tail goes to `out` before the new context replaces it.
  if (!swr_ || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
      frame->ch_layout.nb_channels != inChannels_ || mask != inLayoutMask_) {
    if (swr_ && !Drain(out)) return false;
    if (!Start(frame)) return false;
  }
  // The estimate is an upper bound on what this input can produce, buffered delay included. The
  // vector is grown by that much and then cut back to the frames swr_convert actually returned.
  const int capacity = ff_->swr_get_out_samples(swr_, frame->nb_samples);
  if (capacity < 0) return false;
  const std::size_t oldSize = out.size();
  out.resize(oldSize + static_cast<std::size_t>(capacity) * kBytesPerSampleFrame);
  std::uint8_t* dest = out.data() + oldSize;
  const int got =
      ff_->swr_convert(swr_, &dest, capacity,
                       const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) {
    out.resize(oldSize);
    errorText_ = "sample conversion failed: " + FfmpegErrorText(got);
    return false;
  }
  out.resize(oldSize + static_cast<std::size_t>(got) * kBytesPerSampleFrame);
  inSamples_ += frame->nb_samples;
  outSamples_ += got;
  return true;
}

bool TCdQualityConverter::Drain(std::vector<std::uint8_t>& out) {
  if (!swr_) return true;
  // Rounded to the nearest sample frame. For example, 1000 input samples at 48000 Hz give
  // (44,100,000 + 24,000) / 48000 = 919, where the exact value is 918.75.
  const std::int64_t expected = (inSamples_ * kCdSampleRate + inRate_ / 2) / inRate_;
  for (;;) {
    // With no input, swr_convert only releases buffered samples. The loop repeats until it yields
    // nothing, and the 64 spare frames of room cover a low estimate.
    const int capacity = std::max(ff_->swr_get_out_samples(swr_, 0), 0) + 64;
    const std::size_t oldSize = out.size();
    out.resize(oldSize + static_cast<std::size_t>(capacity) * kBytesPerSampleFrame);
    std::uint8_t* dest = out.data() + oldSize;
    const int got = ff_->swr_convert(swr_, &dest, capacity, nullptr, 0);
    if (got <= 0) {
      out.resize(oldSize);
      break;
    }
    out.resize(oldSize + static_cast<std::size_t>(got) * kBytesPerSampleFrame);
    outSamples_ += got;
  }
  // The resampler's tail is a few samples off the exact length; trim or pad.
  if (outSamples_ > expected) {
    // Trimming is capped at what `out` holds, so the vector never shrinks below empty. Padding
    // appends zero bytes, which is silence.
    const std::int64_t extra = std::min<std::int64_t>(outSamples_ - expected,
                                                      static_cast<std::int64_t>(out.size() / 4));
    out.resize(out.size() - static_cast<std::size_t>(extra) * kBytesPerSampleFrame);
  } else if (outSamples_ < expected) {
    out.resize(out.size() + static_cast<std::size_t>(expected - outSamples_) * kBytesPerSampleFrame,
               0);
  }
  // Ends the run. A later Convert therefore starts a fresh context, and Flush on a drained
  // converter returns true at once.
  Release();
  return true;
}

bool TCdQualityConverter::Flush(std::vector<std::uint8_t>& out) { return Drain(out); }

}  // namespace qmk::audio
