#include "jobs/track_tags.h"

#include "audio/decode/audio_decoder.h"
#include "audio/decode/audio_tags.h"

namespace qmk::jobs {

TTrackTags ReadTrackTags(const std::string& path) {
  audio::TAudioTags tags;
  audio::ReadAudioTags(path, tags);
  return TTrackTags{tags.title.empty() ? audio::SourceStem(path) : tags.title, tags.performer};
}

}  // namespace qmk::jobs
