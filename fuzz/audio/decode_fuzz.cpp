// Feeds arbitrary bytes to the WAV header check and, as a file, to the
// decoder (FFmpeg's demuxers of the listed formats, then the conversion to
// CD quality). The first byte picks the extension, which decides nothing
// but the name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "audio/decode/decode_file.h"
#include "audio/decode/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch folder for every input, removed when the process ends.
  static const struct TScratch {
    std::string folder;
    bool made = false;
    TScratch() {
      char pattern[] = "/tmp/qmk-fuzz-decode-XXXXXX";
      made = mkdtemp(pattern) != nullptr;
      folder = made ? pattern : "/tmp";
    }
    ~TScratch() {
      if (!made) return;
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } scratch;
  const std::string& folder = scratch.folder;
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
