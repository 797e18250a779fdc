// FFmpeg, loaded when audio is first decoded rather than linked: a program
// that only builds images or burns data never maps the codec libraries and
// everything they pull in. The functions are resolved once into a table whose
// types come from FFmpeg's own headers, so a call through the table is
// checked exactly like a direct call.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace qmk::audio {

// Which of the four libraries holds a function.
enum class TFfmpegLibrary { kAvutil, kSwresample, kAvcodec, kAvformat };

// Every FFmpeg function the decoder calls, with the library that holds it.
#define QMK_FFMPEG_FUNCTIONS(X)              \
  X(kAvutil, av_log_set_level)               \
  X(kAvutil, av_strerror)                    \
  X(kAvutil, av_dict_set)                    \
  X(kAvutil, av_dict_free)                   \
  X(kAvutil, av_dict_get)                    \
  X(kAvutil, av_frame_alloc)                 \
  X(kAvutil, av_frame_free)                  \
  X(kAvutil, av_get_bytes_per_sample)        \
  X(kAvutil, av_sample_fmt_is_planar)        \
  X(kAvutil, av_channel_layout_copy)         \
  X(kAvutil, av_channel_layout_default)      \
  X(kAvutil, av_channel_layout_uninit)       \
  X(kAvutil, av_opt_set_int)                 \
  X(kSwresample, swr_alloc_set_opts2)        \
  X(kSwresample, swr_set_matrix)             \
  X(kSwresample, swr_init)                   \
  X(kSwresample, swr_get_out_samples)        \
  X(kSwresample, swr_convert)                \
  X(kSwresample, swr_free)                   \
  X(kAvcodec, av_packet_alloc)               \
  X(kAvcodec, av_packet_free)                \
  X(kAvcodec, av_packet_unref)               \
  X(kAvcodec, avcodec_alloc_context3)        \
  X(kAvcodec, avcodec_free_context)          \
  X(kAvcodec, avcodec_parameters_to_context) \
  X(kAvcodec, avcodec_open2)                 \
  X(kAvcodec, avcodec_send_packet)           \
  X(kAvcodec, avcodec_receive_frame)         \
  X(kAvformat, avformat_open_input)          \
  X(kAvformat, avformat_find_stream_info)    \
  X(kAvformat, avformat_close_input)         \
  X(kAvformat, av_find_best_stream)          \
  X(kAvformat, av_read_frame)                \
  X(kAvformat, avio_size)                    \
  X(kAvformat, avio_seek)

// The resolved functions, named as in FFmpeg.
struct TFfmpegApi {
#define QMK_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  QMK_FFMPEG_FUNCTIONS(QMK_FFMPEG_POINTER)
#undef QMK_FFMPEG_POINTER
};

// The shared objects to open, by soname.
struct TFfmpegLibraryNames {
  std::string avutil;
  std::string swresample;
  std::string avcodec;
  std::string avformat;
};

// The sonames of the FFmpeg the program was built against ("libavformat.so.59"):
// another major version has other structure layouts and must not be loaded.
TFfmpegLibraryNames BuiltFfmpegLibraryNames();

// Opens the four libraries and resolves every function into `api`. On
// failure nothing stays open, `api` is left empty and `error` names the
// library or function that failed with the loader's reason. Libraries opened
// successfully are never closed again.
bool LoadFfmpegLibraries(const TFfmpegLibraryNames& names, TFfmpegApi& api, std::string& error);

// The process's FFmpeg: loaded by the first call, from whichever thread, and
// kept until the process ends, with FFmpeg's own log silenced (the decoder
// reports failures itself). Null when it cannot be loaded; `error`, when
// given, then says why in a text fit for the decoding log. A failed load is
// not tried again.
const TFfmpegApi* Ffmpeg(std::string* error = nullptr);

// Opens a local audio file for demuxing: only the file protocol and the
// container formats of the program's audio list are allowed, so a crafted
// file cannot make the demuxer open other files or network addresses.
// FFmpeg's result code (negative on failure, `format` then null).
int OpenAudioInput(const TFfmpegApi& ff, const std::string& path, AVFormatContext** format);

// Makes the first load use other libraries than the built ones, so a test
// can run the program as if FFmpeg were missing. False once loading has
// happened.
bool SetFfmpegLibraryNames(const TFfmpegLibraryNames& names);

}  // namespace qmk::audio
