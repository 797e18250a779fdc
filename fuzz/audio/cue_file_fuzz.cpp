// Feeds arbitrary bytes to the CUE sheet parser; a sheet it takes must
// write out and read back to the same sheet, and every index must name a
// file of the sheet.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/cd/cue_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmk::audio::TCueSheet sheet;
  std::string error;
  if (!qmk::audio::ParseCueSheet(std::string_view(reinterpret_cast<const char*>(data), size), sheet, error))
    return 0;
  for (const qmk::audio::TCueTrack& t : sheet.tracks) {
    if (!t.Index(1)) std::abort();
    for (const qmk::audio::TCueIndex& i : t.indexes)
      if (i.file >= sheet.files.size()) std::abort();
  }
  const std::string written = qmk::audio::WriteCueSheet(sheet);
  qmk::audio::TCueSheet again;
  if (!qmk::audio::ParseCueSheet(written, again, error)) std::abort();
  if (qmk::audio::WriteCueSheet(again) != written) std::abort();
  return 0;
}
