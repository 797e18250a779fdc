/*
 * Turns a CUE sheet into an audio CD burn. It parses the sheet, refuses any non-audio track, and
 * gathers every referenced file as CD-quality samples: BIN and Motorola files are used as they
 * are, and the rest are decoded into a scratch folder. TPcmStream joins those files end to end, so
 * each cue index (file, frame) becomes one global frame number. Prepare cuts one WAV per track
 * from that stream and checks any CD-Text pack file. Run then hands the WAVs and the layout to the
 * audio job, while the scratch folder still exists.
 */
#include "jobs/cue_image_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_file.h"
#include "audio/cd/track_list.h"
#include "audio/decode/audio_decoder.h"
#include "audio/decode/decode_texts.h"
#include "jobs/audio_jobs.h"
#include "jobs/decode_host.h"
#include "jobs/job_common.h"
#include "jobs/scratch_folder.h"

namespace qmk::jobs {

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrame = audio::kFrameBytes;

// One file of the sheet as CD-quality samples: where they start in the
// file on disk, how many frames, and whether their bytes are big-endian.
struct TPcmSource {
  std::string path;
  uint64_t offset = 0;
  uint64_t bytes = 0;
  bool bigEndian = false;
  uint64_t Frames() const { return audio::FramesFor(bytes); }
};

// Reads frames of the sheet's files as one stream, as little-endian samples;
// frames past a file's samples are silence.
class TPcmStream {
 public:
  // starts_[i] is the total frame count of the files before file i. For example, files of 100 and
  // 50 frames give starts 0 and 100 and a total of 150.
  explicit TPcmStream(std::vector<TPcmSource> sources) : sources_(std::move(sources)) {
    uint64_t at = 0;
    for (const TPcmSource& s : sources_) {
      starts_.push_back(at);
      at += s.Frames();
    }
    total_ = at;
  }
  uint64_t Start(size_t file) const { return starts_[file]; }
  uint64_t Total() const { return total_; }
  // Fills `out` with zeros first, then copies file by file. A request that crosses a file boundary
  // continues in the next file.
  bool Read(uint64_t frame, uint64_t count, std::vector<uint8_t>& out) {
    out.assign(count * kFrame, 0);
    uint64_t done = 0;
    while (done < count) {
      const uint64_t global = frame + done;
      size_t f = 0;
      while (f + 1 < sources_.size() && global >= starts_[f + 1]) ++f;
      const TPcmSource& s = sources_[f];
      const uint64_t within = global - starts_[f];
      // Clips the chunk to the frames left in this file, so the next loop turn moves on to the
      // following file.
      const uint64_t n = std::min(count - done, s.Frames() - within);
      // n is zero only when the frame lies at or beyond the end of the last file, so a read past
      // Total fails.
      if (n == 0) return false;
      // The file is opened again for each chunk, so no stream is kept between calls.
      std::ifstream in(s.path, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(s.offset + within * kFrame));
      // When fewer bytes remain than the chunk's frames cover, only those bytes are read and the
      // rest of the chunk stays zero.
      const uint64_t available = s.bytes > within * kFrame ? s.bytes - within * kFrame : 0;
      const uint64_t want = std::min(n * kFrame, available);
      in.read(reinterpret_cast<char*>(out.data() + done * kFrame), static_cast<std::streamsize>(want));
      if (static_cast<uint64_t>(in.gcount()) != want) return false;
      // Motorola files hold big-endian 16-bit samples; swapping each byte pair turns them
      // little-endian in place.
      if (s.bigEndian)
        for (uint64_t i = 0; i + 1 < want; i += 2) std::swap(out[done * kFrame + i], out[done * kFrame + i + 1]);
      done += n;
    }
    return true;
  }

 private:
  std::vector<TPcmSource> sources_;
  std::vector<uint64_t> starts_;
  uint64_t total_ = 0;
};

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the standard 44-byte RIFF/WAVE header for 16-bit stereo PCM at 44100 Hz, then the
// samples. Both size fields are 32-bit: the data length, and that length plus the 36 other header
// bytes after the RIFF size field.
bool WriteCdWav(const std::string& path, const std::vector<uint8_t>& samples) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  PutLe32(h + 24, 44100);
  PutLe32(h + 28, 44100 * 4);
  h[32] = 4;
  h[34] = 16;
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, static_cast<uint32_t>(samples.size()));
  PutLe32(h + 4, static_cast<uint32_t>(samples.size() + 36));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(h), sizeof h);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  out.close();
  // Tests the stream after close, so a failed write or flush returns false.
  return static_cast<bool>(out);
}

class TCueImageJob : public TJob {
 public:
  TCueImageJob(TDriveSession& drive, TCueImageParams params) : drive_(drive), p_(std::move(params)) {}
  TJobKind Kind() const override { return TJobKind::kDecodeAudio; }

  // scratch is declared here so the track WAVs outlive Prepare and stay on disk while the audio
  // job runs within this context. A stop during decoding leaves Prepare false with an empty error,
  // which becomes Cancelled rather than a logged failure.
  TJobResult Run(TJobContext& c) override {
    std::string error;
    TAudioJobParams audio;
    TScratchFolder scratch;
    if (!Prepare(c, scratch, audio, error)) {
      if (c.stop.stop_requested()) return Cancelled();
      c.host.LogLine(error);
      return Failed(error);
    }
    return MakeAudioJob(drive_, std::move(audio))->Run(c);
  }

 private:
  bool Prepare(TJobContext& c, TScratchFolder& scratch, TAudioJobParams& out, std::string& error) {
    std::ifstream in(p_.cueFile, std::ios::binary);
    if (!in) return (error = "Error opening file \\" + p_.cueFile + "\\"), false;
    std::string text;
    // Reads at most one byte more than kMaxCueFileBytes, then trims the string to the byte count
    // actually read.
    text.resize(audio::kMaxCueFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    audio::TCueSheet sheet;
    if (!audio::ParseCueSheet(text, sheet, error)) return (error = p_.cueFile + ": " + error), false;
    for (const audio::TCueTrack& t : sheet.tracks) {
      // Data tracks are refused before any folder is created or any file decoded.
      if (t.mode != audio::TCueTrackMode::kAudio)
        return (error = "Track " + std::to_string(t.number) + " is a " + audio::CueModeName(t.mode) +
                        " data track: the audio CD writer writes audio tracks only"),
               false;
    }
    if (!scratch.Create("quillmark-cue-")) return (error = "Cannot create a temporary folder"), false;
    // File names in the sheet are resolved against the CUE file's own folder.
    const fs::path folder = fs::path(p_.cueFile).parent_path();

    // Every file as CD-quality samples: BIN files as they are, the rest
    // decoded the way audio files are for an audio CD.
    std::vector<TPcmSource> sources;
    // toDecode and decodedIndex run in parallel: decodedIndex[k] is the sources slot of
    // toDecode[k]. For files BIN, WAVE, MP3, toDecode has two entries and decodedIndex is {1, 2}.
    std::vector<std::string> toDecode;
    std::vector<size_t> decodedIndex;
    for (size_t i = 0; i < sheet.files.size(); ++i) {
      const audio::TCueFileRef& f = sheet.files[i];
      const std::string path = (folder / f.name).string();
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) return (error = "File of the CUE sheet not found: " + path), false;
      TPcmSource s;
      s.path = path;
      // Raw files count whole, from offset 0.
      if (f.type == audio::TCueFileType::kBinary || f.type == audio::TCueFileType::kMotorola) {
        s.bytes = fs::file_size(path, ec);
        s.bigEndian = f.type == audio::TCueFileType::kMotorola;
      } else {
        toDecode.push_back(path);
        decodedIndex.push_back(i);
      }
      // Every file gets a slot in sheet order, so the file numbers in cue indexes match the
      // stream's file positions.
      sources.push_back(s);
    }
    if (!toDecode.empty()) {
      TDecodePhaseHost decodeHost(c);
      audio::TEnglishDecodeTexts texts;
      audio::TAudioDecoder decoder(decodeHost, texts);
      decoder.StartRun(toDecode, scratch.Path() + "/");
      const auto& decoded = decoder.Decoded();
      // Returns with an empty error, which Run reports as Cancelled.
      if (c.stop.stop_requested()) return false;
      for (size_t k = 0; k < toDecode.size(); ++k) {
        // Decoder results are matched to toDecode by position; a missing entry or an empty WAV
        // path fails.
        if (k >= decoded.size() || decoded[k].wavPath.empty())
          return (error = "Cannot decode " + toDecode[k]), false;
        TPcmSource& s = sources[decodedIndex[k]];
        uint32_t header = 0;
        uint64_t bytes = 0;
        // The decoded WAV's header size becomes the read offset, so the stream sees only samples.
        if (!audio::MeasureCdWav(decoded[k].wavPath, &header, &bytes))
          return (error = "Cannot decode " + toDecode[k]), false;
        s.path = decoded[k].wavPath;
        s.offset = header;
        s.bytes = bytes;
      }
    }

    // Each track from index 1 up to the next track's first index (or the
    // end of the last file), with its postgap as silence; what lies before
    // index 1 becomes the track's pause.
    TPcmStream stream(sources);
    TImageLayout layout;
    layout.catalog = sheet.catalog;
    layout.title = sheet.title;
    layout.performer = sheet.performer;
    layout.songwriter = sheet.songwriter;
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
      const audio::TCueTrack& t = sheet.tracks[i];
      const auto global = [&](const audio::TCueIndex& index) { return stream.Start(index.file) + index.frame; };
      // first is the track's earliest listed index, one is its INDEX 01, and end is the next
      // track's earliest index or the end of the stream.
      const uint64_t first = global(t.indexes.front());
      const uint64_t one = global(*t.Index(1));
      const uint64_t end = i + 1 < sheet.tracks.size() ? global(sheet.tracks[i + 1].indexes.front()) : stream.Total();
      const std::string name = "Track " + std::to_string(t.number);
      // Refuses a track with no frames from INDEX 01 on, or with indexes out of order.
      if (one >= end || first > one) return (error = name + " has no audio in its files"), false;
      // Audio before INDEX 01 is not written as samples but as the track's pause, so it must be
      // all zero bytes.
      if (one > first) {
        if (!stream.Read(first, one - first, samples)) return (error = "Cannot read the audio of " + name), false;
        if (std::any_of(samples.begin(), samples.end(), [](uint8_t b) { return b != 0; }))
          return (error = name + " has sound before its INDEX 01, which the audio CD writer cannot place"), false;
      }
      if (!stream.Read(one, end - one, samples)) return (error = "Cannot read the audio of " + name), false;
      // The postgap is added as silent frames after the track's audio.
      samples.resize(samples.size() + static_cast<size_t>(t.postgap) * kFrame, 0);
      char file[32];
      std::snprintf(file, sizeof file, "/track%02d.wav", t.number);
      const std::string wav = scratch.Path() + file;
      if (!WriteCdWav(wav, samples)) return (error = "Cannot write " + wav), false;
      out.files.push_back(wav);
      // The pause is the declared PREGAP plus the frames from the first index to INDEX 01. For
      // example, PREGAP 150 with INDEX 00 lying 75 frames before INDEX 01 gives 225.
      layout.tracks.push_back(TImageTrack{static_cast<uint32_t>(t.pregap + (one - first)), t.title, t.performer,
                                          t.songwriter, t.isrc});
    }
    if (!sheet.cdTextFile.empty()) {
      // At most 8 blocks of 256 packs, each with a good CRC.
      const std::string path = (folder / sheet.cdTextFile).string();
      std::ifstream packs(path, std::ios::binary);
      // One byte beyond 8 blocks of 256 packs: a longer file leaves eof unset and is refused.
      std::string bytes(8 * 256 * audio::kCdTextPackBytes + 1, '\0');
      packs.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(packs.gcount()));
      if (!packs.eof() || bytes.empty() || bytes.size() % audio::kCdTextPackBytes != 0)
        return (error = "The CD-Text file " + path + " is missing or is not a whole number of packs"), false;
      // Each pack is copied out and its CRC checked; one bad pack fails the whole job.
      for (size_t at = 0; at < bytes.size(); at += audio::kCdTextPackBytes) {
        audio::TCdTextPack pack;
        std::memcpy(pack.data(), bytes.data() + at, pack.size());
        if (!audio::CdTextPackCrcOk(pack)) return (error = "The CD-Text file " + path + " is damaged"), false;
      }
      layout.cdTextPacks = std::move(bytes);
    }
    out.image = std::move(layout);
    // Written disc-at-once, never track-at-once, and with no overburn.
    out.trackAtOnce = false;
    out.speedFactor = p_.speedFactor;
    out.askConfirmations = p_.askConfirmations;
    out.eject = p_.eject;
    out.verify = p_.verify;
    out.overburn = false;
    return true;
  }

  TDriveSession& drive_;
  TCueImageParams p_;
};

}  // namespace

std::unique_ptr<TJob> MakeCueImageJob(TDriveSession& drive, TCueImageParams params) {
  return std::make_unique<TCueImageJob>(drive, std::move(params));
}

}  // namespace qmk::jobs
