#include "audio/decode/audio_tags.h"

#include "audio/decode/ffmpeg_api.h"

namespace qmk::audio {

namespace {

// The first non-blank value of `keys` (matched without regard to case) in
// the container's tags, then in the audio stream's (Ogg keeps them there).
std::string Find(const TFfmpegApi& ff, const AVFormatContext* format, int stream,
                 std::initializer_list<const char*> keys) {
  const AVDictionary* dicts[] = {format->metadata, stream >= 0 ? format->streams[stream]->metadata : nullptr};
  for (const AVDictionary* dict : dicts) {
    if (!dict) continue;
    for (const char* key : keys) {
      const AVDictionaryEntry* entry = ff.av_dict_get(dict, key, nullptr, 0);
      if (!entry || !entry->value) continue;
      std::string value = entry->value;
      const size_t first = value.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) continue;
      value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
      return value;
    }
  }
  return {};
}

}  // namespace

bool ReadAudioTags(const std::string& path, TAudioTags& tags) {
  tags = TAudioTags{};
  const TFfmpegApi* ff = Ffmpeg();
  if (!ff) return false;
  AVFormatContext* format = nullptr;
  int rc = OpenAudioInput(*ff, path, &format);
  if (rc < 0) return false;
  // Ogg and some others fill the stream's tags only once its headers are read.
  rc = ff->avformat_find_stream_info(format, nullptr);
  const int stream = rc < 0 ? -1 : ff->av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  tags.title = Find(*ff, format, stream, {"title"});
  tags.performer = Find(*ff, format, stream, {"artist", "album_artist", "performer"});
  tags.songwriter = Find(*ff, format, stream, {"composer", "songwriter", "lyricist"});
  tags.isrc = Find(*ff, format, stream, {"isrc", "TSRC"});
  ff->avformat_close_input(&format);
  return true;
}

}  // namespace qmk::audio
