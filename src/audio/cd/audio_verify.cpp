#include "audio/cd/audio_verify.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "audio/cd/track_list.h"

namespace qmk::audio {

namespace {

constexpr uint32_t kSampleBytes = 4;
constexpr uint32_t kFramesPerRead = 75;
// Samples of sound the offset search matches: long enough that a chance
// match of unrelated audio is out of the question.
constexpr uint32_t kOffsetWindow = 2 * kSamplesPerFrame;

// A track's samples from its WAV file, zeros beyond the file's data (the
// silence the burn pads short tracks and partial frames with).
class TWavSamples {
 public:
  bool Open(const std::string& path) {
    uint32_t header = 0;
    if (!MeasureCdWav(path, &header, &dataBytes_)) return false;
    header_ = header;
    in_.open(path, std::ios::binary);
    return static_cast<bool>(in_);
  }
  uint64_t Samples() const { return dataBytes_ / kSampleBytes; }
  // Samples [first, first + count) as 32-bit values (left and right together).
  void Read(int64_t first, size_t count, std::vector<uint32_t>& out) {
    out.assign(count, 0);
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min<int64_t>(first + static_cast<int64_t>(count), static_cast<int64_t>(Samples()));
    if (begin >= end) return;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(header_ + static_cast<uint64_t>(begin) * kSampleBytes));
    in_.read(reinterpret_cast<char*>(out.data() + (begin - first)),
             static_cast<std::streamsize>((end - begin) * kSampleBytes));
  }

 private:
  std::ifstream in_;
  uint64_t header_ = 0;
  uint64_t dataBytes_ = 0;
};

}  // namespace

struct TAudioVerifier::TTrackSource {
  int number = 0;
  uint32_t start = 0;   // LBA of index 1
  uint32_t frames = 0;  // up to the next track or the lead-out
  uint64_t samples = 0;  // of the track as written: whole frames, at least four seconds
  std::string path;
  mutable TWavSamples wav;
};

std::string SampleTime(uint64_t sample) {
  const uint64_t frames = sample / kSamplesPerFrame;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu.%02llu", static_cast<unsigned long long>(frames / 4500),
                static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
  return text;
}

std::string TTrackCheck::Text() const {
  switch (verdict) {
    case TTrackVerdict::kExact:
      return "exact";
    case TTrackVerdict::kDiffers:
      return "differs from " + SampleTime(firstSample) + " (" + std::to_string(differingSamples) + " samples)";
    case TTrackVerdict::kUnreadable:
      return "unreadable from " + SampleTime(firstSample);
    case TTrackVerdict::kMissing:
      return "not on the disc";
  }
  return {};
}

bool TAudioCheck::Ok() const {
  if (aborted || discTracks != static_cast<int>(tracks.size())) return false;
  return std::all_of(tracks.begin(), tracks.end(),
                     [](const TTrackCheck& t) { return t.verdict == TTrackVerdict::kExact; });
}

bool TAudioVerifier::FindOffset(const TTrackSource& track, int* offset) {
  // A window of sound away from the track's edges.
  std::vector<uint32_t> wav;
  const int64_t limit = static_cast<int64_t>(std::min<uint64_t>(track.samples, uint64_t{track.frames} * kSamplesPerFrame));
  int64_t at = kMaxReadOffsetSamples;
  for (; at + kOffsetWindow + kMaxReadOffsetSamples <= limit; at += kOffsetWindow) {
    track.wav.Read(at, kOffsetWindow, wav);
    if (std::count(wav.begin(), wav.end(), 0u) < static_cast<long>(kOffsetWindow / 2)) break;
  }
  if (at + kOffsetWindow + kMaxReadOffsetSamples > limit) return false;
  // The frames that hold the window at every offset searched.
  const int64_t firstFrame = (at - kMaxReadOffsetSamples) / kSamplesPerFrame;
  const int64_t endFrame =
      std::min<int64_t>(track.frames, (at + kOffsetWindow + kMaxReadOffsetSamples) / kSamplesPerFrame + 1);
  std::vector<uint8_t> raw(static_cast<size_t>(endFrame - firstFrame) * kFrameBytes);
  if (!drives_.ReadAudioFrames(drive_, track.start + static_cast<uint32_t>(firstFrame),
                               static_cast<uint32_t>(endFrame - firstFrame), raw.data()))
    return false;
  const uint32_t* read = reinterpret_cast<const uint32_t*>(raw.data());
  const int64_t readFirst = firstFrame * kSamplesPerFrame;
  const int64_t readEnd = endFrame * kSamplesPerFrame;
  // The smallest offset that matches: 0, +1, -1, +2, ...
  for (int step = 0; step <= 2 * kMaxReadOffsetSamples; ++step) {
    const int o = step % 2 ? (step + 1) / 2 : -(step / 2);
    // A sample the disc holds at position j is read at position j - o.
    if (at - o < readFirst || at + kOffsetWindow - o > readEnd) continue;
    if (std::equal(wav.begin(), wav.end(), read + (at - o - readFirst))) {
      *offset = o;
      return true;
    }
  }
  return false;
}

TTrackCheck TAudioVerifier::Compare(const TTrackSource& track, int offset, uint64_t& done, uint64_t total) {
  TTrackCheck check;
  check.number = track.number;
  check.wavPath = track.path;
  const int64_t n = static_cast<int64_t>(track.samples);
  // Addressed frames whose samples belong to the track: sample j of the
  // track is read at position j - offset.
  const int64_t frames = std::min<int64_t>(track.frames, (n - offset + kSamplesPerFrame - 1) / kSamplesPerFrame);
  std::vector<uint8_t> raw(kFramesPerRead * kFrameBytes);
  std::vector<uint32_t> wav;
  bool anyDifference = false;
  for (int64_t frame = 0; frame < frames;) {
    if (AbortRequested && AbortRequested()) return check;
    uint32_t count = static_cast<uint32_t>(std::min<int64_t>(kFramesPerRead, frames - frame));
    const uint32_t lba = track.start + static_cast<uint32_t>(frame);
    if (!drives_.ReadAudioFrames(drive_, lba, count, raw.data())) {
      // Frame by frame up to the one that cannot be read (all of them may
      // read on this second try).
      uint32_t good = 0;
      while (good < count &&
             drives_.ReadAudioFrames(drive_, lba + good, 1, raw.data() + static_cast<size_t>(good) * kFrameBytes))
        ++good;
      if (good < count) {
        check.verdict = TTrackVerdict::kUnreadable;
        check.firstSample = static_cast<uint64_t>(std::max<int64_t>(0, (frame + good) * kSamplesPerFrame + offset));
        return check;
      }
    }
    const int64_t first = frame * kSamplesPerFrame;  // addressed position of raw[0]
    const size_t samples = static_cast<size_t>(count) * kSamplesPerFrame;
    track.wav.Read(first + offset, samples, wav);
    const uint32_t* read = reinterpret_cast<const uint32_t*>(raw.data());
    for (size_t i = 0; i < samples; ++i) {
      const int64_t j = first + static_cast<int64_t>(i) + offset;
      if (j < 0 || j >= n || read[i] == wav[i]) continue;
      if (!anyDifference) check.firstSample = static_cast<uint64_t>(j);
      anyDifference = true;
      ++check.differingSamples;
    }
    frame += count;
    done = std::min<uint64_t>(total, done + samples * kSampleBytes);
    if (OnProgress) OnProgress(done, total, track.number);
  }
  // A track shorter on the disc than its file: the rest is missing.
  const int64_t covered = std::max<int64_t>(0, std::min<int64_t>(n, frames * kSamplesPerFrame + offset));
  if (covered + kMaxReadOffsetSamples < n) {
    if (!anyDifference) check.firstSample = static_cast<uint64_t>(covered);
    anyDifference = true;
    check.differingSamples += static_cast<uint64_t>(n - covered);
  }
  if (anyDifference) check.verdict = TTrackVerdict::kDiffers;
  return check;
}

TAudioCheck TAudioVerifier::Verify(const std::vector<std::string>& wavs) {
  TAudioCheck result;
  std::vector<TTrackSource> tracks(wavs.size());
  uint64_t total = 0;
  for (int index = 0; index < 99; ++index) {
    uint32_t start = 0, frames = 0;
    if (!drives_.TrackExtent(drive_, index, start, frames)) break;
    result.discTracks = index + 1;
    if (static_cast<size_t>(index) >= wavs.size()) continue;
    TTrackSource& t = tracks[static_cast<size_t>(index)];
    t.number = index + 1;
    t.start = start;
    t.frames = frames;
    t.path = wavs[static_cast<size_t>(index)];
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    TTrackSource& t = tracks[i];
    if (t.number == 0) continue;
    if (!t.wav.Open(t.path)) {
      t.number = -t.number;  // a file that is no CD-quality WAV: reported as differing
      continue;
    }
    t.samples = std::max<uint64_t>(FramesFor(t.wav.Samples() * kSampleBytes), kMinTrackFrames) * kSamplesPerFrame;
    total += t.samples * kSampleBytes;
  }
  for (const TTrackSource& t : tracks) {
    if (t.number > 0 && FindOffset(t, &result.offsetSamples)) {
      result.offsetFound = true;
      break;
    }
  }
  uint64_t done = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TTrackSource& t = tracks[i];
    if (AbortRequested && AbortRequested()) {
      result.aborted = true;
      break;
    }
    if (t.number == 0) {
      TTrackCheck missing;
      missing.number = static_cast<int>(i) + 1;
      missing.wavPath = wavs[i];
      missing.verdict = TTrackVerdict::kMissing;
      result.tracks.push_back(missing);
    } else if (t.number < 0) {
      TTrackCheck bad;
      bad.number = -t.number;
      bad.wavPath = t.path;
      bad.verdict = TTrackVerdict::kDiffers;
      result.tracks.push_back(bad);
    } else {
      result.tracks.push_back(Compare(t, result.offsetSamples, done, total));
    }
  }
  if (AbortRequested && AbortRequested()) result.aborted = true;
  return result;
}

}  // namespace qmk::audio
