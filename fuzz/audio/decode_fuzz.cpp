// Feeds arbitrary bytes to the WAV header check and, as a file, to the
// decoder (FFmpeg's demuxers of the listed formats, then the conversion to
// CD quality). The first byte picks the extension, which decides nothing
// but the name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "audio/decode/decode_file.h"
#include "audio/decode/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qmk-fuzz-decode-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  qmk::audio::TWavHeaderFields fields;
  if (qmk::audio::ParseWavHeader(std::span<const std::uint8_t>(data, size), fields)) {
    (void)qmk::audio::IsCdQualityLayout(fields);
  }
  static const char* const kExtensions[] = {".wav", ".mp3", ".flac", ".ogg", ".wma",
                                            ".aiff", ".wv", ".ape", ".mpc"};
  const std::string input =
      folder + "/in" + kExtensions[size > 0 ? data[0] % (sizeof kExtensions / sizeof *kExtensions) : 0];
  std::FILE* file = std::fopen(input.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::string output = folder + "/out.wav";
  qmk::audio::DecodeFileToWav(input, output, {});
  std::remove(output.c_str());
  return 0;
}
