// The tag texts of an audio file that an audio CD takes for its track, for
// windows that show them (they cannot read the files' tags themselves).
#pragma once

#include <string>

namespace qmk::jobs {

struct TTrackTags {
  std::string title;      // the tag, else the file's name without its extension
  std::string performer;  // empty when the file has none
};
TTrackTags ReadTrackTags(const std::string& path);

}  // namespace qmk::jobs
