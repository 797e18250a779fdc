// The texts an audio file's tags hold for its track on a CD: title, artist,
// composer and ISRC, read with FFmpeg from the container and the audio
// stream (ID3, Vorbis comments, RIFF INFO, APE and ASF tags alike).
#pragma once

#include <string>

namespace qmk::audio {

struct TAudioTags {
  std::string title, performer, songwriter, isrc;  // UTF-8; empty when the file has none
};

// False when the file cannot be opened as audio (or FFmpeg is missing);
// `tags` is then left empty.
bool ReadAudioTags(const std::string& path, TAudioTags& tags);

}  // namespace qmk::audio
