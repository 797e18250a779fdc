/*
 * Works out CD-Text and per-track pauses for an audio burn. TrackEditsFor pairs each source that
 * became a track with the user's edit from the compilation tree, matching in tree order.
 * AudioCdText lays each track's edits over its file tags to form an album. PrepareCdText encodes
 * the album into packs, dropping whole fields step by step while it is too long, and gives the
 * packs to the burner only for disc-at-once. The burner's previous packs are cleared first, so
 * text from an earlier burn never carries over.
 */
#include "jobs/audio_cd_text.h"

#include <algorithm>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/audio_tags.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

namespace {

// The first 20 characters of a title.
std::string ShortTitle(const std::string& utf8) {
  // The cut is made in UTF-16 code units after NameFromBytes, so a 30-unit title keeps its first
  // 20 and a shorter title is unchanged.
  return platform::Utf16ToUtf8(platform::NameFromBytes(utf8).substr(0, 20));
}

// The tree is walked depth first in child order, the same order the audio job collects sources in.
// Non-audio files are skipped, and an audio file without an edit gets a default one.
void CollectEdits(const compilation::TQueueNode& node,
                  std::vector<std::pair<std::string, compilation::TTrackEdit>>& out) {
  for (const auto& child : node.children) {
    if (child->IsFolder()) {
      CollectEdits(*child, out);
    } else if (child->item.IsAudio) {
      out.emplace_back(child->item.Path, child->track ? *child->track : compilation::TTrackEdit{});
    }
  }
}

}  // namespace

// Sources are an in-order subset of the tree's audio files, so one forward scan matches them. With
// files a, b, c and sources a, c, a matches index 0, b is skipped and c matches index 2. Duplicate
// paths match successive entries, and once the files run out the remaining sources keep default
// edits.
std::vector<compilation::TTrackEdit> TrackEditsFor(const compilation::TQueueNode* tree,
                                                   const std::vector<std::string>& sources) {
  std::vector<compilation::TTrackEdit> edits(sources.size());
  if (!tree) return edits;
  std::vector<std::pair<std::string, compilation::TTrackEdit>> files;
  CollectEdits(*tree, files);
  size_t next = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    while (next < files.size() && files[next].first != sources[i]) ++next;
    if (next == files.size()) break;
    edits[i] = files[next++].second;
  }
  return edits;
}

std::vector<uint32_t> TrackPauseFrames(const std::vector<compilation::TTrackEdit>& edits, int pauseMs) {
  std::vector<uint32_t> frames;
  for (const compilation::TTrackEdit& edit : edits) {
    // A negative per-track value means unset and falls back to the job's pause, clamped at 0. At
    // 75 frames per second, 2000 ms gives 150 frames and 10 ms truncates to 0, and the 64-bit
    // product cannot overflow.
    const int ms = edit.pauseMs >= 0 ? edit.pauseMs : std::max(0, pauseMs);
    frames.push_back(static_cast<uint32_t>(int64_t{ms} * 75 / 1000));
  }
  return frames;
}

audio::TCdTextAlbum AudioCdText(const audio::TCueBurner& burner, const std::vector<std::string>& sources,
                                const std::vector<compilation::TTrackEdit>& edits) {
  audio::TCdTextAlbum album;
  album.title = burner.CDTitle;
  album.performer = burner.CDPerformer;
  album.songwriter = burner.CDSongWriter;
  album.upcEan = burner.CDCatalog;
  // Edits apply only to indices that have one. When neither the tags nor the edit give a title,
  // the source's stem names the track.
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    audio::TAudioTags tags;
    audio::ReadAudioTags(source, tags);
    if (i < edits.size() && !edits[i].title.empty()) tags.title = edits[i].title;
    if (i < edits.size() && !edits[i].performer.empty()) tags.performer = edits[i].performer;
    audio::TCdTextTrack track;
    track.title = tags.title.empty() ? audio::SourceStem(source) : tags.title;
    track.performer = tags.performer;
    track.songwriter = tags.songwriter;
    track.isrc = tags.isrc;
    album.tracks.push_back(std::move(track));
  }
  return album;
}

void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, const std::vector<std::string>& sources,
                   const std::vector<compilation::TTrackEdit>& edits) {
  PrepareCdText(host, burner, AudioCdText(burner, sources, edits));
}

void PrepareCdText(IJobHost& host, audio::TCueBurner& burner, audio::TCdTextAlbum album) {
  burner.CdTextPacks.clear();
  // An invalid catalogue number is only logged here; the value stays in the album handed to
  // BuildCdTextPacks.
  if (!album.upcEan.empty() && audio::NormalizeUpcEan(album.upcEan).empty())
    host.LogLine("Catalogue number \"" + album.upcEan + "\" is not a 13-digit EAN/UPC: it is left out of the CD-Text");
  bool tooLong = false;
  std::vector<audio::TCdTextPack> packs = audio::BuildCdTextPacks(album, &tooLong);
  // More text than the lead-in holds: the songwriters go first, then the
  // performers, then the titles are shortened, so that the titles stay.
  const struct {
    const char* what;
    void (*shrink)(audio::TCdTextAlbum&);
  } steps[] = {
      {"songwriters", [](audio::TCdTextAlbum& a) {
         a.songwriter.clear();
         for (auto& t : a.tracks) t.songwriter.clear();
       }},
      {"performers", [](audio::TCdTextAlbum& a) {
         a.performer.clear();
         for (auto& t : a.tracks) t.performer.clear();
       }},
      {"the ends of long titles", [](audio::TCdTextAlbum& a) {
         a.title = ShortTitle(a.title);
         for (auto& t : a.tracks) t.title = ShortTitle(t.title);
       }},
  };
  // Steps apply cumulatively in the order listed and stop as soon as a rebuild fits. Each step
  // that ran is logged, even when it was the one that made the text fit.
  for (const auto& step : steps) {
    if (!tooLong) break;
    step.shrink(album);
    packs = audio::BuildCdTextPacks(album, &tooLong);
    host.LogLine(std::string("The CD-Text is longer than a disc holds: ") + step.what + " are left out");
  }
  if (tooLong) host.LogLine("The CD-Text is longer than a disc holds: the disc is written without it");
  if (packs.empty()) return;
  // The length check runs before the write-method check, so the shortening messages appear even
  // for a track-at-once burn, whose packs are then discarded.
  if (burner.WriteMethod == audio::TWriteMethod::wmTAO) {
    host.LogLine("CD-Text needs disc-at-once: this track-at-once burn writes the disc without it");
    return;
  }
  burner.CdTextPacks = std::move(packs);
}

}  // namespace qmk::jobs
