/*
 * Loads the four FFmpeg libraries with dlopen, at most once per process, and fills a table of
 * function pointers with dlsym. Ffmpeg() runs the load on its first call and hands every caller
 * the same table, or null with the stored error. SetFfmpegLibraryNames can replace the library
 * names only until that first call has begun. OpenAudioInput opens a local file through the table,
 * limited to the listed demuxers.
 */
#include "audio/decode/ffmpeg_api.h"

#include <dlfcn.h>

#include <array>
#include <mutex>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
}

namespace qmk::audio {

namespace {

// Two levels are needed so that the macro's value, not its name, becomes the text.
#define QMK_STRINGIFY_VALUE(x) #x
#define QMK_STRINGIFY(x) QMK_STRINGIFY_VALUE(x)

// In the order they depend on each other.
constexpr std::array kLoadOrder = {TFfmpegLibrary::kAvutil, TFfmpegLibrary::kSwresample,
                                   TFfmpegLibrary::kAvcodec, TFfmpegLibrary::kAvformat};

const std::string& NameOf(const TFfmpegLibraryNames& names, TFfmpegLibrary library) {
  switch (library) {
    case TFfmpegLibrary::kAvutil:
      return names.avutil;
    case TFfmpegLibrary::kSwresample:
      return names.swresample;
    case TFfmpegLibrary::kAvcodec:
      return names.avcodec;
    case TFfmpegLibrary::kAvformat:
      // Any value that is not one of the first three also gives the avformat name.
      break;
  }
  return names.avformat;
}

// The loader's reason, which usually names the library already.
std::string LoaderError(const std::string& library) {
  const char* text = dlerror();
  const std::string reason = text ? text : "unknown reason";
  // The library name is prefixed only when the loader's text lacks it.
  return reason.find(library) != std::string::npos ? reason : library + ": " + reason;
}

// `once`, `api`, `loaded` and `error` are written only inside call_once and read after it returns,
// which call_once orders. `names` and `started` share the mutex with SetFfmpegLibraryNames.
struct TProcessFfmpeg {
  std::once_flag once;
  std::mutex namesMutex;
  bool started = false;  // under namesMutex
  TFfmpegLibraryNames names = BuiltFfmpegLibraryNames();
  TFfmpegApi api;
  bool loaded = false;
  std::string error;
};

TProcessFfmpeg& ProcessFfmpeg() {
  static TProcessFfmpeg instance;
  return instance;
}

}  // namespace

TFfmpegLibraryNames BuiltFfmpegLibraryNames() {
  return {"libavutil.so." QMK_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
          "libswresample.so." QMK_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
          "libavcodec.so." QMK_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
          "libavformat.so." QMK_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFfmpegLibraries(const TFfmpegLibraryNames& names, TFfmpegApi& api, std::string& error) {
  // Indexed by each library's enum value, not by its position in the load order. On success the
  // handles are never closed, because the table points into them.
  std::array<void*, kLoadOrder.size()> handles{};
  auto closeAll = [&handles]() {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
      if (*it) dlclose(*it);
      *it = nullptr;
    }
  };
  for (TFfmpegLibrary library : kLoadOrder) {
    const std::string& name = NameOf(names, library);
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here. RTLD_LOCAL
    // keeps its symbols out of the global namespace.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = LoaderError(name);
      closeAll();
      return false;
    }
    handles[static_cast<std::size_t>(library)] = handle;
  }

  TFfmpegApi resolved;
  // dlsym returns void*; the table's types come from the headers.
#define QMK_FFMPEG_RESOLVE(library, name)                                                \
  dlerror();                                                                             \
  resolved.name = reinterpret_cast<decltype(resolved.name)>(                             \
      dlsym(handles[static_cast<std::size_t>(TFfmpegLibrary::library)], #name));         \
  if (!resolved.name) {                                                                  \
    error = #name " is missing: " + LoaderError(NameOf(names, TFfmpegLibrary::library)); \
    closeAll();                                                                          \
    return false;                                                                        \
  }
  // Expands to one lookup per function of the table. The first missing symbol closes all libraries
  // and fails, and `api` is assigned only once every lookup has succeeded.
  QMK_FFMPEG_FUNCTIONS(QMK_FFMPEG_RESOLVE)
#undef QMK_FFMPEG_RESOLVE

  api = resolved;
  error.clear();
  return true;
}

const TFfmpegApi* Ffmpeg(std::string* error) {
  TProcessFfmpeg& process = ProcessFfmpeg();
  // Concurrent first callers block until this one load has finished. The names are copied under
  // the lock so that a late SetFfmpegLibraryNames cannot change them during the load.
  std::call_once(process.once, [&process]() {
    TFfmpegLibraryNames names;
    {
      std::lock_guard<std::mutex> lock(process.namesMutex);
      process.started = true;
      names = process.names;
    }
    process.loaded = LoadFfmpegLibraries(names, process.api, process.error);
    if (!process.loaded) process.error = "FFmpeg cannot be loaded: " + process.error;
    // What goes wrong is reported once per file by the decoder; FFmpeg's own
    // messages would only reach the terminal of whoever runs the program.
    if (process.loaded) process.api.av_log_set_level(AV_LOG_QUIET);
  });
  // A failed load is kept. Every later call returns null with the same text and does not try
  // again.
  if (!process.loaded) {
    if (error) *error = process.error;
    return nullptr;
  }
  return &process.api;
}

bool SetFfmpegLibraryNames(const TFfmpegLibraryNames& names) {
  TProcessFfmpeg& process = ProcessFfmpeg();
  std::lock_guard<std::mutex> lock(process.namesMutex);
  // Once a load has begun, new names are refused.
  if (process.started) return false;
  process.names = names;
  return true;
}

int OpenAudioInput(const TFfmpegApi& ff, const std::string& path, AVFormatContext** format) {
  // Demuxers of the audio formats the program lists (WAV, WMA/WMV/ASF, FLAC,
  // WavPack, MPEG audio layers 1-3, Ogg, Musepack, AIFF, Monkey's Audio).
  constexpr const char* kAllowedFormats = "wav,w64,asf,flac,wv,mp3,ogg,mpc,mpc8,aiff,ape";
  AVDictionary* options = nullptr;
  // Only the file protocol and the listed demuxers are accepted, whatever the path names. The
  // dictionary left over after opening is freed here.
  ff.av_dict_set(&options, "protocol_whitelist", "file", 0);
  ff.av_dict_set(&options, "format_whitelist", kAllowedFormats, 0);
  // The "file:" prefix keeps a colon in the name from being read as a protocol.
  const std::string url = "file:" + path;
  *format = nullptr;
  const int rc = ff.avformat_open_input(format, url.c_str(), nullptr, &options);
  ff.av_dict_free(&options);
  // On failure the context is null and the negative FFmpeg error code is returned.
  if (rc < 0) *format = nullptr;
  return rc;
}

}  // namespace qmk::audio
