/*
 * Wraps FFmpeg demuxing and decoding of one audio stream, keeping every FFmpeg object inside
 * TImpl. Open takes the loaded function table, opens the input through OpenAudioInput, picks the
 * best audio stream, discards the others and opens a decoder; any failure stores a message and
 * releases what was built so far. NextFrame then alternates between pulling frames from the
 * decoder and feeding it packets read from the file, and drains the decoder once input ends. The
 * getters read the codec and format contexts, so they report 0 or -1 until an Open succeeds.
 */
#include "audio/decode/ffmpeg_audio_source.h"

#include "audio/decode/ffmpeg_api.h"

namespace qmk::audio {

namespace {

// A decoder that fails this many times in a row without producing a frame
// is given up on; a damaged spot is a few packets, not thousands.
constexpr int kMaxConsecutiveErrors = 1000;

}  // namespace

// Falls back to the bare number when FFmpeg cannot be loaded, because av_strerror is only
// reachable through the function table.
std::string FfmpegErrorText(int code) {
  const TFfmpegApi* ff = Ffmpeg();
  if (!ff) return "error " + std::to_string(code);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff->av_strerror(code, text, sizeof text);
  return text;
}

struct TFfmpegAudioSource::TImpl {
  // Release does not clear this, so a later Release, including the one in the destructor, can
  // still free objects through the table.
  const TFfmpegApi* ff = nullptr;  // set by the first Open that finds FFmpeg
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // -1 until Open selects a stream; DurationSeconds treats a negative value as nothing opened.
  int streamIndex = -1;
  bool inputEnded = false;   // the decoder has been told that no packets follow
  // Set only when av_read_frame fails with something other than end of file, so that the end of
  // the drained stream is then reported as kReadError instead of kEnd.
  bool readFailed = false;
  int decodeErrors = 0;
  // Reset by every decoded frame; decodeErrors keeps the running total.
  int consecutiveErrors = 0;
  // Stays -1 when avio_size fails or nothing is open, and Fraction returns 0 for any size of 0 or
  // less.
  std::int64_t fileSize = -1;
  std::string errorText;

  ~TImpl() { Release(); }

  // Each FFmpeg free function takes the address of its pointer and sets it to null, so Release can
  // run any number of times. errorText is kept, so a message from Fail survives the release.
  void Release() {
    if (ff) {
      ff->av_frame_free(&frame);
      ff->av_packet_free(&packet);
      ff->avcodec_free_context(&codec);
      ff->avformat_close_input(&format);
    }
    streamIndex = -1;
    inputEnded = false;
    readFailed = false;
    decodeErrors = 0;
    consecutiveErrors = 0;
    fileSize = -1;
  }

  // Returns false so that Open can end with a single return d.Fail(...).
  bool Fail(const std::string& what, int code) {
    errorText = what + ": " + FfmpegErrorText(code);
    Release();
    return false;
  }
};

TFfmpegAudioSource::TFfmpegAudioSource() : impl_(std::make_unique<TImpl>()) {}
TFfmpegAudioSource::~TFfmpegAudioSource() = default;

void TFfmpegAudioSource::Close() { impl_->Release(); }

bool TFfmpegAudioSource::Open(const std::string& path) {
  TImpl& d = *impl_;
  // Releasing first means a reopened source starts with its counters, flags and file size reset.
  d.Release();
  d.errorText.clear();
  // On failure Ffmpeg writes the reason into errorText, which ErrorText then returns.
  d.ff = Ffmpeg(&d.errorText);
  if (!d.ff) return false;
  const TFfmpegApi& ff = *d.ff;

  int rc = OpenAudioInput(ff, path, &d.format);
  if (rc < 0) return d.Fail("cannot open", rc);
  rc = ff.avformat_find_stream_info(d.format, nullptr);
  if (rc < 0) return d.Fail("cannot read stream information", rc);

  const AVCodec* decoder = nullptr;
  // The result is the chosen stream's index, and decoder is set to a decoder for it.
  rc = ff.av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (rc < 0) return d.Fail("no audio stream", rc);
  d.streamIndex = rc;
  // Marks every other stream to be skipped. NextFrame still compares stream_index, so a packet
  // from another stream would be dropped either way.
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    if (static_cast<int>(i) != d.streamIndex) d.format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* stream = d.format->streams[d.streamIndex];

  d.codec = ff.avcodec_alloc_context3(decoder);
  if (!d.codec) return d.Fail("cannot create decoder", AVERROR(ENOMEM));
  rc = ff.avcodec_parameters_to_context(d.codec, stream->codecpar);
  if (rc < 0) return d.Fail("bad stream parameters", rc);
  // Gives the decoder the time base in which the packet timestamps are expressed.
  d.codec->pkt_timebase = stream->time_base;
  rc = ff.avcodec_open2(d.codec, decoder, nullptr);
  if (rc < 0) return d.Fail("cannot open decoder", rc);
  // Channels() and SampleRate() read these fields, so after a successful Open both are positive.
  if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0) {
    return d.Fail("stream without sample rate or channels", AVERROR_INVALIDDATA);
  }

  d.packet = ff.av_packet_alloc();
  d.frame = ff.av_frame_alloc();
  if (!d.packet || !d.frame) return d.Fail("out of memory", AVERROR(ENOMEM));
  if (d.format->pb) d.fileSize = ff.avio_size(d.format->pb);
  return true;
}

int TFfmpegAudioSource::Channels() const {
  return impl_->codec ? impl_->codec->ch_layout.nb_channels : 0;
}

int TFfmpegAudioSource::SampleRate() const { return impl_->codec ? impl_->codec->sample_rate : 0; }

int TFfmpegAudioSource::BitsPerSample() const {
  const AVCodecContext* c = impl_->codec;
  if (!c) return 0;
  // bits_per_raw_sample is used only for packed integer formats. For example, 24-bit audio decoded
  // as packed S32 reports 24, while planar or float formats use bytes per sample times 8, so FLTP
  // gives 4 * 8 = 32.
  if (c->bits_per_raw_sample > 0 && !impl_->ff->av_sample_fmt_is_planar(c->sample_fmt) &&
      c->sample_fmt != AV_SAMPLE_FMT_FLT && c->sample_fmt != AV_SAMPLE_FMT_DBL) {
    return c->bits_per_raw_sample;
  }
  return impl_->ff->av_get_bytes_per_sample(c->sample_fmt) * 8;
}

double TFfmpegAudioSource::DurationSeconds() const {
  const TImpl& d = *impl_;
  if (!d.format || d.streamIndex < 0) return -1;
  const AVStream* stream = d.format->streams[d.streamIndex];
  // stream->duration counts ticks of the stream's time_base. For example, duration 441000 and
  // start_time 1105 in 1/44100 give (441000 - 1105) / 44100 ≈ 9.975 s.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    // A stream that starts after 0 counts samples the decoder skips (the
    // encoder delay of MP3 files), which are not part of the sound.
    std::int64_t length = stream->duration;
    // Subtracting only when start_time is below length keeps the result positive.
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0 &&
        stream->start_time < length) {
      length -= stream->start_time;
    }
    return static_cast<double>(length) * av_q2d(stream->time_base);
  }
  if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0) {
    // The container's duration is in AV_TIME_BASE units (microseconds), hence the division.
    return static_cast<double>(d.format->duration) / AV_TIME_BASE;
  }
  return -1;
}

bool TFfmpegAudioSource::DurationDeclared() const {
  const TImpl& d = *impl_;
  return d.format && DurationSeconds() > 0 &&
         d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
}

double TFfmpegAudioSource::Fraction() const {
  const TImpl& d = *impl_;
  if (!d.format || !d.format->pb || d.fileSize <= 0) return 0;
  // Seeking 0 bytes from SEEK_CUR returns the current byte position, which is then taken as a
  // share of the file size. For example, 2,500,000 of 10,000,000 bytes gives 0.25. A negative
  // (failed) position is clamped to 0.
  const double f = static_cast<double>(d.ff->avio_seek(d.format->pb, 0, SEEK_CUR)) /
                   static_cast<double>(d.fileSize);
  return f < 0 ? 0 : (f > 1 ? 1 : f);
}

TSourceStatus TFfmpegAudioSource::NextFrame() {
  TImpl& d = *impl_;
  if (!d.codec) return TSourceStatus::kReadError;
  for (;;) {
    // The decoder is asked first because one packet can yield several frames; a packet is read
    // only when it answers EAGAIN.
    int rc = d.ff->avcodec_receive_frame(d.codec, d.frame);
    if (rc == 0) {
      d.consecutiveErrors = 0;
      return TSourceStatus::kFrame;
    }
    // AVERROR_EOF comes only after the null packet sent below has drained the decoder.
    if (rc == AVERROR_EOF) return d.readFailed ? TSourceStatus::kReadError : TSourceStatus::kEnd;
    // Any other error means a rejected frame: it is counted and receiving is retried, up to
    // kMaxConsecutiveErrors failures in a row.
    if (rc != AVERROR(EAGAIN)) {
      ++d.decodeErrors;
      if (++d.consecutiveErrors > kMaxConsecutiveErrors) {
        d.errorText = "too many decoding errors: " + FfmpegErrorText(rc);
        return TSourceStatus::kReadError;
      }
      continue;
    }
    // After the drain request the decoder has nothing more to ask for, so EAGAIN here also ends
    // the stream.
    if (d.inputEnded) return d.readFailed ? TSourceStatus::kReadError : TSourceStatus::kEnd;

    rc = d.ff->av_read_frame(d.format, d.packet);
    if (rc < 0) {
      // A plain end of file is not an error; only other read failures set readFailed and the
      // message.
      if (rc != AVERROR_EOF) {
        d.readFailed = true;
        d.errorText = "read error: " + FfmpegErrorText(rc);
      }
      d.inputEnded = true;
      // A null packet puts the decoder into draining mode, so the following receives return its
      // buffered frames and then AVERROR_EOF.
      d.ff->avcodec_send_packet(d.codec, nullptr);  // drain what the decoder still holds
      continue;
    }
    if (d.packet->stream_index == d.streamIndex) {
      rc = d.ff->avcodec_send_packet(d.codec, d.packet);
      if (rc < 0 && rc != AVERROR(EAGAIN)) {
        ++d.decodeErrors;
        if (++d.consecutiveErrors > kMaxConsecutiveErrors) {
          // The packet is unreferenced before the early return so that it holds no data when the
          // loop is left.
          d.ff->av_packet_unref(d.packet);
          d.errorText = "too many decoding errors: " + FfmpegErrorText(rc);
          return TSourceStatus::kReadError;
        }
      }
    }
    // The decoder takes its own reference on send, so each packet is unreferenced after use,
    // whether it was sent or ignored.
    d.ff->av_packet_unref(d.packet);
  }
}

const AVFrame* TFfmpegAudioSource::Frame() const { return impl_->frame; }
int TFfmpegAudioSource::DecodeErrors() const { return impl_->decodeErrors; }
const std::string& TFfmpegAudioSource::ErrorText() const { return impl_->errorText; }

}  // namespace qmk::audio
