// Playlist text from outside, read by the M3U and the ASX rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compilation/playlists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool asx : {false, true}) {
    for (const auto& entry : qmk::compilation::PlaylistEntries(text, asx, "/playlists")) {
      if (entry.empty() || entry[0] != '/') __builtin_trap();
    }
  }
  return 0;
}
