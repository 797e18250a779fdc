#include "jobs/audio_cd_text.h"

#include "audio/decode/audio_decoder.h"
#include "audio/decode/audio_tags.h"

namespace qmk::jobs {

audio::TCdTextAlbum AudioCdText(const audio::TCueBurner& burner, const std::vector<std::string>& sources) {
  audio::TCdTextAlbum album;
  album.title = burner.CDTitle;
  album.performer = burner.CDPerformer;
  album.songwriter = burner.CDSongWriter;
  album.upcEan = burner.CDCatalog;
  for (const std::string& source : sources) {
    audio::TAudioTags tags;
    audio::ReadAudioTags(source, tags);
    audio::TCdTextTrack track;
    track.title = tags.title.empty() ? audio::SourceStem(source) : tags.title;
    track.performer = tags.performer;
    track.songwriter = tags.songwriter;
    track.isrc = tags.isrc;
    album.tracks.push_back(std::move(track));
  }
  return album;
}

void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, const std::vector<std::string>& sources) {
  burner.CdTextPacks.clear();
  const audio::TCdTextAlbum album = AudioCdText(burner, sources);
  if (!album.upcEan.empty() && audio::NormalizeUpcEan(album.upcEan).empty())
    host.LogLine("Catalogue number \"" + album.upcEan + "\" is not a 13-digit EAN/UPC: it is left out of the CD-Text");
  bool tooLong = false;
  std::vector<audio::TCdTextPack> packs = audio::BuildCdTextPacks(album, &tooLong);
  if (tooLong) host.LogLine("The CD-Text is longer than a disc holds: the disc is written without it");
  if (packs.empty()) return;
  if (burner.WriteMethod == audio::TWriteMethod::wmTAO) {
    host.LogLine("CD-Text needs disc-at-once: this track-at-once burn writes the disc without it");
    return;
  }
  burner.CdTextPacks = std::move(packs);
}

}  // namespace qmk::jobs
