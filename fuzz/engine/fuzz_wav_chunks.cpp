// The chunk walk of a WAV file handed to the audio CD writer: where its
// samples start and how many bytes they are, for any bytes at all.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/cd/track_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch file for every input, removed when the process ends.
  static const struct TScratch {
    std::string path;
    TScratch() {
      char pattern[] = "/tmp/qmk-fuzz-wav-XXXXXX";
      const int fd = mkstemp(pattern);
      if (fd >= 0) close(fd);
      path = pattern;
    }
    ~TScratch() { std::remove(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::uint32_t header = 0;
  std::uint64_t bytes = 0;
  if (qmk::audio::MeasureCdWav(path, &header, &bytes)) {
    // Whatever the chunks say, the samples lie inside the file.
    if (header > size || bytes > size - header) __builtin_trap();
  }
  return 0;
}
