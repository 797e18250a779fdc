/*
 * Reads a disc back into an image file. A disc of data tracks becomes one ISO file; a
 * single-session CD becomes a BIN of raw frames, a CUE sheet built from the Q sub-channel and,
 * when the disc has CD-Text, a .cdt file of its packs. RecordedTracks lists the tracks and the ISO
 * path turns them into sector ranges trimmed to each session's file system. TSectorReader pulls
 * every range through a read function into a sink, retrying failed chunks one sector at a time.
 * Each TImageFileTarget is closed with a discard flag, so a read that did not fully succeed leaves
 * no BIN or ISO under the chosen name.
 */
#include "jobs/read_image_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_file.h"
#include "device/byte_order.h"
#include "engine/write/image_file_target.h"
#include "jobs/drive_engines.h"
#include "jobs/job_common.h"

namespace qmk::jobs {

namespace {

// Sectors per READ(10): 64 KiB moves well through every transport.
constexpr uint16_t kChunkSectors = 32;
// Bytes in a data sector as READ(10) returns it; 32 of them fill the 64 KiB chunk buffer.
constexpr uint32_t kSector = 2048;

// One recorded track as the image code needs it: start and size in sectors, the session number,
// and whether it holds data.
struct TDiscTrack {
  int number = 0;
  int session = 0;
  uint32_t start = 0;
  uint32_t size = 0;
  bool data = false;
};

// The recorded tracks, from READ TRACK INFORMATION; blank and invisible
// tracks of an open disc are left out.
std::vector<TDiscTrack> RecordedTracks(engine::TSCSIDevice& device) {
  std::vector<TDiscTrack> tracks;
  const int last = device.GetLastTrackNumber();
  // Track numbers stop at 99 even when the drive reports a higher last track.
  for (int n = 1; n <= last && n <= 99; ++n) {
    if (!device.ReadTrackInformation(static_cast<uint8_t>(n))) continue;
    const engine::TTrackInformation& t = device.TrackInformation();
    const bool blank = (t.raw[6] & 0x40) != 0;
    if (blank || t.trackSize == 0) continue;
    TDiscTrack track;
    track.number = n;
    track.session = t.raw[3];
    track.start = t.trackStart;
    // A track still open for writing ends where its data ends.
    track.size = t.trackSize;
    // Example: trackStart 1000, trackSize 5000, nextWritableAddress 3000 with the bit set gives a
    // size of 2000. An address at or beyond the track end keeps the full size.
    if ((t.raw[7] & 0x01) && t.nextWritableAddress > t.trackStart && t.nextWritableAddress < t.trackStart + t.trackSize)
      track.size = t.nextWritableAddress - t.trackStart;
    track.data = (t.raw[5] & 0x04) != 0;
    tracks.push_back(track);
  }
  return tracks;
}

// The end of the ISO 9660 volume whose descriptors start 16 sectors into
// `start`, when the disc holds one there and it ends inside (start, limit]:
// the volume size counts from LBA 0, so it also marks where a session with
// imported earlier sessions ends. Run-out and padding blocks after it are
// not part of the image.
uint32_t IsoVolumeEnd(engine::TSCSIDevice& device, uint32_t start, uint32_t limit) {
  // When the read fails or the sector is not a primary volume descriptor (type 1, "CD001"), the
  // caller's limit stands.
  std::vector<uint8_t> pvd(kSector);
  if (!device.ReadSectors(start + 16, 1, pvd.data())) return limit;
  if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) return limit;
  // The big-endian copy of the ISO 9660 volume space size, in sectors.
  const uint32_t volume = device::Get32BE(pvd.data() + 84);
  // A volume built for this session alone counts from the session start.
  if (volume > start && volume <= limit) return volume;
  if (volume > 0 && start + volume <= limit) return start + volume;
  return limit;
}

// A half-open sector range: {100, 132} covers LBAs 100 to 131.
struct TRange {
  uint32_t start = 0, end = 0;  // [start, end)
};

// Reads ranges of sectors in chunks and hands them to `sink`; a chunk that
// fails is read again sector by sector, each a bounded number of times.
// Sectors that never read are remembered; once one failed nothing more
// goes to the sink, and the caller throws the image away.
class TSectorReader {
 public:
  using TRead = std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)>;
  using TSink = std::function<bool(uint32_t lba, const uint8_t* data, uint32_t count)>;
  // buffer_ holds one chunk of sectors, for example 32 × 2048 = 65536 bytes for data.
  // Single-sector retries write into the same buffer at each sector's offset.
  TSectorReader(TJobContext& c, engine::TSCSIDevice& device, uint32_t sectorBytes, uint32_t chunk, TRead read,
                TSink sink, uint64_t total)
      : c_(c), device_(device), sectorBytes_(sectorBytes), chunk_(chunk), read_(std::move(read)),
        sink_(std::move(sink)), total_(total), buffer_(size_t{chunk} * sectorBytes) {}

  // Reads [range) into the sink; false when the job must end (stopped, the
  // sink failed, or too many sectors failed).
  bool Read(const TRange& range) {
    // Example with a chunk of 32 and a range of {0, 70}: reads of 32, 32 and 6 sectors.
    for (uint32_t lba = range.start; lba < range.end;) {
      if (c_.stop.stop_requested()) return false;
      const uint32_t count = std::min<uint32_t>(chunk_, range.end - lba);
      // A bulk read that fails falls back to single-sector reads. Only when some sector stays
      // unreadable is the chunk kept from the sink. Reading then goes on, so further bad sectors
      // are found, until the cap of reported sectors is reached.
      if (!read_(lba, count, buffer_.data()) && !ReadOneByOne(lba, count)) {
        if (bad_.size() >= kMaxReportedBadSectors) return false;
      } else if (bad_.empty() && !sink_(lba, buffer_.data(), count)) {
        sinkFailed_ = true;
        return false;
      }
      lba += count;
      // Progress advances for a chunk that failed, too, so the bar reaches the total.
      Advance(count);
    }
    return true;
  }
  // Sectors a range between tracks stands for: nothing was recorded there,
  // so the image holds zeros to keep later sessions at their addresses.
  bool Gap(uint32_t lba, uint32_t count) {
    // The whole buffer is zeroed each time because reads reuse it.
    std::fill(buffer_.begin(), buffer_.end(), 0);
    while (count > 0) {
      const uint32_t n = std::min<uint32_t>(chunk_, count);
      // Gaps also stop feeding the sink once a sector was bad, which keeps the output in LBA order
      // up to the first failure.
      if (bad_.empty() && !sink_(lba, buffer_.data(), n)) {
        sinkFailed_ = true;
        return false;
      }
      lba += n;
      count -= n;
      Advance(n);
    }
    return true;
  }
  const std::vector<uint32_t>& Bad() const { return bad_; }
  bool SinkFailed() const { return sinkFailed_; }

 private:
  void Advance(uint32_t count) {
    done_ += count;
    c_.progress.Update([&](TJobProgress& p) {
      p.done = done_;
      p.total = total_;
      // The drive's current read speed is sampled with every chunk.
      p.speedKBs = device_.GetCurrentReadSpeed();
    });
  }
  bool ReadOneByOne(uint32_t lba, uint32_t count) {
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
      bool ok = false;
      // Each sector gets at most kSectorReadAttempts tries. A stop request cuts the tries short.
      for (int attempt = 0; attempt < kSectorReadAttempts && !ok && !c_.stop.stop_requested(); ++attempt)
        ok = read_(lba + i, 1, buffer_.data() + size_t{i} * sectorBytes_);
      if (!ok) {
        all = false;
        // A sector given up because of a stop is neither logged nor counted as bad. The false
        // return makes Read check the stop at its next turn.
        if (c_.stop.stop_requested()) return false;
        c_.host.LogLine("Unreadable sector at LBA " + std::to_string(lba + i) + " after " +
                        std::to_string(kSectorReadAttempts) + " attempts");
        bad_.push_back(lba + i);
        // Reaching the cap ends the retries of this chunk at once; the rest of its sectors are not
        // tried.
        if (bad_.size() >= kMaxReportedBadSectors) return false;
      }
    }
    return all;
  }

  TJobContext& c_;
  engine::TSCSIDevice& device_;
  uint32_t sectorBytes_;
  uint32_t chunk_;
  TRead read_;
  TSink sink_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> bad_;
  bool sinkFailed_ = false;
};

std::string BadSectorsText(const std::vector<uint32_t>& bad) {
  std::string text = bad.size() == 1 ? "Unreadable sector at LBA " : "Unreadable sectors at LBA ";
  // Example: bad {100, 101} gives "Unreadable sectors at LBA 100, 101; no image was written".
  for (size_t i = 0; i < bad.size(); ++i) text += (i ? ", " : "") + std::to_string(bad[i]);
  if (bad.size() >= kMaxReportedBadSectors) text += " and possibly more (reading stopped)";
  return text + "; no image was written";
}

class TReadImageJob : public TJob {
 public:
  TReadImageJob(TDriveSession& drive, TReadImageParams params) : drive_(drive), p_(std::move(params)) {}
  TJobKind Kind() const override { return TJobKind::kBuildImage; }

  TJobResult Run(TJobContext& c) override {
    std::unique_ptr<TDriveSession::TClaim> claim;
    // Called without the job's stop token, so a stop does not cut short the wait for the disc; it
    // takes effect once reading starts.
    if (auto end = ClaimReadyDrive(drive_, c.host, claim)) return *end;
    c.host.ProgressOpen(Kind(), {});
    bool aborted = false;
    uint64_t sectors = 0;
    // The output name decides the format: a .cue name reads a raw CD, any other name reads an ISO.
    const std::string failure = IsCueImage(p_.imageFile) ? ReadCdImage(c, drive_, p_, &aborted, &sectors)
                                                         : ReadDataDiscImage(c, drive_, p_, &aborted, &sectors);
    c.host.ProgressClose();
    // Checked before the failure text, because an aborted read also returns "Aborted by user".
    if (aborted) return Cancelled();
    if (!failure.empty()) {
      c.host.LogLine(failure);
      return Failed(failure);
    }
    TJobResult result = Succeeded();
    result.sectors = sectors;
    return result;
  }

 private:
  TDriveSession& drive_;
  TReadImageParams p_;
};

}  // namespace

// True as soon as one recorded track is not a data track; false for a disc with no recorded track.
bool DiscHasAudioTracks(TDriveSession& drive) {
  for (const TDiscTrack& t : RecordedTracks(drive.Engines().forge.Device()))
    if (!t.data) return true;
  return false;
}

bool IsCueImage(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // Only ASCII letters are lowered, so "DISC.CUE" matches. Names shorter than four characters, or
  // ones like "a.cue2", do not.
  for (char& ch : tail) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return tail == ".cue";
}

std::string ReadDataDiscImage(TJobContext& c, TDriveSession& drive, const TReadImageParams& p, bool* aborted,
                              uint64_t* sectorsRead) {
  *aborted = false;
  engine::TSCSIDevice& device = drive.Engines().forge.Device();
  const std::vector<TDiscTrack> tracks = RecordedTracks(device);
  if (tracks.empty()) return "The disc holds no recorded track to read";
  for (const TDiscTrack& t : tracks) {
    // Any audio track refuses the ISO read, even when only the last session would be read.
    if (!t.data) return "The disc holds audio tracks: read it into a CUE image (OUT.cue)";
  }
  // Tracks come in number order, so the last track carries the highest session.
  const int lastSession = tracks.back().session;
  std::vector<TRange> ranges;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TDiscTrack& t = tracks[i];
    // Without wholeDisc only the last session's tracks become ranges.
    if (!p.wholeDisc && t.session != lastSession) continue;
    TRange range{t.start, t.start + t.size};
    // Each session ends with its file system: the run-out blocks after a
    // track hold nothing readable.
    const bool sessionEnds = i + 1 == tracks.size() || tracks[i + 1].session != t.session;
    if (sessionEnds) {
      uint32_t sessionStart = t.start;
      for (const TDiscTrack& u : tracks)
        if (u.session == t.session) sessionStart = std::min(sessionStart, u.start);
      range.end = IsoVolumeEnd(device, sessionStart, range.end);
    }
    ranges.push_back(range);
  }
  // A whole-disc image starts at LBA 0, so every sector keeps its disc address.
  if (p.wholeDisc && !ranges.empty()) ranges.front().start = 0;
  uint64_t total = 0;
  // Example: ranges {0, 1000} and {1500, 3000} give 1000 + 500 (gap) + 1500 = 3000 sectors, the
  // same count the reader's progress reaches.
  for (size_t i = 0; i < ranges.size(); ++i) {
    total += ranges[i].end - ranges[i].start;
    if (i + 1 < ranges.size() && ranges[i + 1].start > ranges[i].end) total += ranges[i + 1].start - ranges[i].end;
  }
  c.progress.Update([&](TJobProgress& pr) {
    pr.kind = TJobKind::kBuildImage;
    pr.phase = TJobPhase::kWriting;
    pr.unit = kSector;
    pr.done = 0;
    pr.total = total;
    pr.currentFile = p.imageFile;
  });
  c.host.LogLine("Reading " + std::to_string(total) + " sectors from LBA " + std::to_string(ranges.front().start) +
                 " into " + p.imageFile);

  engine::TImageFileTarget target(p.imageFile);
  if (!target.Create()) return "Cannot create the image file " + p.imageFile;
  TSectorReader reader(
      c, device, kSector, kChunkSectors,
      [&](uint32_t lba, uint32_t count, uint8_t* buffer) {
        return device.ReadSectors(lba, static_cast<uint16_t>(count), buffer);
      },
      [&](uint32_t, const uint8_t* data, uint32_t count) { return target.Write(data, count * kSector); }, total);
  bool ok = true;
  for (size_t i = 0; ok && i < ranges.size(); ++i) {
    // The space between two ranges becomes zeros, so later sessions stay at their addresses in the
    // file.
    if (i > 0 && ranges[i].start > ranges[i - 1].end)
      ok = reader.Gap(ranges[i - 1].end, ranges[i].start - ranges[i - 1].end);
    ok = ok && reader.Read(ranges[i]);
  }
  // Success needs every range read, no bad sector and no stop request; anything else discards the
  // file on Close.
  ok = ok && reader.Bad().empty() && !c.stop.stop_requested();
  // A failed read never leaves an image under the chosen name.
  if (!target.Close(!ok) && ok) return "Cannot write the image file " + p.imageFile;
  if (!reader.Bad().empty()) return BadSectorsText(reader.Bad());
  if (reader.SinkFailed()) return "Cannot write the image file " + p.imageFile;
  if (!ok || c.stop.stop_requested()) {
    *aborted = true;
    return "Aborted by user";
  }
  if (sectorsRead) *sectorsRead = total;
  c.host.LogLine("Image read: " + std::to_string(total) + " sectors in " + p.imageFile);
  return {};
}

namespace {

// Example: 0x12 becomes 12.
uint8_t FromBcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F)); }

bool IsCdMedium(uint8_t medium) {
  return medium == engine::kMediumCdRom || medium == engine::kMediumCdR || medium == engine::kMediumCdRw ||
         medium == engine::kMediumDdCdRom || medium == engine::kMediumDdCdR || medium == engine::kMediumDdCdRw;
}

// Follows the Q sub-channel frame by frame: a new track number starts a
// track, a new index number marks an index; frames that carry other Q data
// (catalogue number, ISRC) keep the position of the one before.
class TQTracker {
 public:
  void Frame(uint32_t lba, const uint8_t* main, const uint8_t* q) {
    // Only Q frames whose low nibble of the first byte is 1 carry a track and index position; all
    // others leave the tracker as it was.
    if ((q[0] & 0x0F) != 1) return;
    const int track = FromBcd(q[1]);
    const int index = FromBcd(q[2]);
    if (track < 1 || track > 99) return;
    // A track number lower than or equal to the current one never opens a track, so each number
    // appears once and in rising order.
    if (tracks_.empty() || track > tracks_.back().number) {
      audio::TCueTrack t;
      t.number = track;
      const bool data = (q[0] & 0x40) != 0;
      // For a data track the mode comes from byte 15 of the raw sector, the mode byte of its
      // header: 2 gives MODE2/2352, anything else MODE1/2352.
      t.mode = !data ? audio::TCueTrackMode::kAudio
                     : main[15] == 2 ? audio::TCueTrackMode::kMode2_2352 : audio::TCueTrackMode::kMode1_2352;
      t.preEmphasis = !data && (q[0] & 0x10) != 0;
      t.copyPermitted = (q[0] & 0x20) != 0;
      tracks_.push_back(t);
    }
    audio::TCueTrack& t = tracks_.back();
    // An index is recorded at the first frame that shows it, and only when it is higher than the
    // track's last index. Example: frames showing index 0 from LBA 0 and index 1 from LBA 150
    // record exactly those two positions.
    if (track == t.number && (t.indexes.empty() || index > t.indexes.back().number) && index <= 99)
      t.indexes.push_back(audio::TCueIndex{index, 0, lba});
  }
  std::vector<audio::TCueTrack>& Tracks() { return tracks_; }

 private:
  std::vector<audio::TCueTrack> tracks_;
};

}  // namespace

std::string ReadCdImage(TJobContext& c, TDriveSession& drive, const TReadImageParams& p, bool* aborted,
                        uint64_t* sectorsRead) {
  namespace fs = std::filesystem;
  *aborted = false;
  engine::TDiscForgePro& forge = drive.Engines().forge;
  engine::TSCSIDevice& device = forge.Device();
  // Any medium other than the six CD types is turned away with a hint to read it as an ISO.
  if (!IsCdMedium(forge.GetMediumType())) return "Only CDs are read into BIN/CUE images; read this disc into an ISO image";
  if (device.GetSessionCount() > 1) return "This CD has more than one session; BIN/CUE images hold one";
  // The lead-out address serves as the number of frames to read, from LBA 0.
  const uint32_t leadOut = device.TocLeadOut();
  if (leadOut == 0) return "The drive does not tell where the disc ends";
  const fs::path cuePath(p.imageFile);
  fs::path binPath = cuePath;
  // The BIN sits beside the CUE with the same stem: "disc.cue" gives "disc.bin".
  binPath.replace_extension(".bin");
  c.progress.Update([&](TJobProgress& pr) {
    pr.kind = TJobKind::kBuildImage;
    pr.phase = TJobPhase::kWriting;
    pr.unit = engine::TSCSIDevice::kCdFrameBytes;
    pr.done = 0;
    pr.total = leadOut;
    pr.currentFile = binPath.string();
  });
  c.host.LogLine("Reading " + std::to_string(leadOut) + " raw sectors with their Q sub-channel into " +
                 binPath.string());

  engine::TImageFileTarget bin(binPath.string());
  if (!bin.Create()) return "Cannot create the image file " + binPath.string();
  constexpr uint32_t kFrame = engine::TSCSIDevice::kCdFrameBytes;
  constexpr uint32_t kFrameWithQ = engine::TSCSIDevice::kCdFrameWithQBytes;
  // Holds the frames of one read without their Q bytes; this is what goes into the BIN.
  std::vector<uint8_t> main(size_t{engine::TSCSIDevice::kMaxReadCdFrames} * kFrame);
  TQTracker tracker;
  TSectorReader reader(
      c, device, kFrameWithQ, engine::TSCSIDevice::kMaxReadCdFrames,
      [&](uint32_t lba, uint32_t count, uint8_t* buffer) { return device.ReadCDFramesWithQ(lba, count, buffer); },
      [&](uint32_t lba, const uint8_t* data, uint32_t count) {
        // Each read frame is split: its main bytes are copied for the BIN, and its Q part goes to
        // the tracker with the frame's LBA. The sink runs only while no sector was bad, so the
        // tracker sees frames in order.
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* frame = data + size_t{i} * kFrameWithQ;
          std::memcpy(main.data() + size_t{i} * kFrame, frame, kFrame);
          tracker.Frame(lba + i, frame, frame + kFrame);
        }
        return bin.Write(main.data(), count * kFrame);
      },
      leadOut);
  bool ok = reader.Read({0, leadOut}) && reader.Bad().empty() && !c.stop.stop_requested();
  std::string failure;
  std::vector<audio::TCueTrack>& tracks = tracker.Tracks();
  // These checks run only on a read that succeeded. A track without index 1 fails the read,
  // because the sheet needs that index for every track.
  if (ok && tracks.empty()) failure = "The Q sub-channel names no track";
  for (const audio::TCueTrack& t : tracks) {
    if (ok && failure.empty() && !t.Index(1))
      failure = "The Q sub-channel shows no index 1 of track " + std::to_string(t.number);
  }
  ok = ok && failure.empty();
  // As in ReadDataDiscImage, a failure or stop discards the BIN, and the reasons are reported in a
  // fixed order.
  if (!bin.Close(!ok) && ok) return "Cannot write the image file " + binPath.string();
  if (!reader.Bad().empty()) return BadSectorsText(reader.Bad());
  if (reader.SinkFailed()) return "Cannot write the image file " + binPath.string();
  if (!failure.empty()) return failure;
  if (!ok) {
    *aborted = true;
    return "Aborted by user";
  }

  audio::TCueSheet sheet;
  sheet.files.push_back({binPath.filename().string(), audio::TCueFileType::kBinary});
  sheet.tracks = std::move(tracks);
  const std::vector<uint8_t> packBytes = device.ReadCdTextPacks();
  // Only whole packs are kept; trailing bytes short of a pack are dropped.
  std::vector<audio::TCdTextPack> packs(packBytes.size() / audio::kCdTextPackBytes);
  for (size_t i = 0; i < packs.size(); ++i)
    std::memcpy(packs[i].data(), packBytes.data() + i * audio::kCdTextPackBytes, audio::kCdTextPackBytes);
  const audio::TCdTextAlbum album = audio::DecodeCdTextPacks(packs);
  sheet.catalog = album.upcEan;
  sheet.title = album.title;
  sheet.performer = album.performer;
  sheet.songwriter = album.songwriter;
  for (audio::TCueTrack& t : sheet.tracks) {
    // CD-Text track entries are matched by position: track 1 takes entry 0, and tracks beyond the
    // entries keep empty texts.
    const size_t i = static_cast<size_t>(t.number) - 1;
    if (i >= album.tracks.size()) continue;
    t.title = album.tracks[i].title;
    t.performer = album.tracks[i].performer;
    t.songwriter = album.tracks[i].songwriter;
    t.isrc = album.tracks[i].isrc;
  }
  // The packs as they are beside the sheet: its quoted texts cannot hold
  // everything CD-Text can.
  fs::path cdtPath = cuePath;
  cdtPath.replace_extension(".cdt");
  auto save = [](const fs::path& path, const uint8_t* data, size_t size) {
    engine::TImageFileTarget file(path.string());
    return file.Create() && file.Write(data, static_cast<uint32_t>(size)) && file.Close(false);
  };
  // The sheet names the .cdt file only when there are packs, and it is set before the sheet text
  // is made so the text refers to it.
  if (!packs.empty()) sheet.cdTextFile = cdtPath.filename().string();
  const std::string text = audio::WriteCueSheet(sheet);
  // The .cdt is written first. If it fails, the cue is not written; if either fails, the BIN and
  // the .cdt are removed, so no partial set remains.
  if ((!packs.empty() && !save(cdtPath, packBytes.data(), packs.size() * audio::kCdTextPackBytes)) ||
      !save(cuePath, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    std::error_code ec;
    fs::remove(binPath, ec);
    if (!packs.empty()) fs::remove(cdtPath, ec);
    return "Cannot write the image file " + cuePath.string();
  }
  if (sectorsRead) *sectorsRead = leadOut;
  c.host.LogLine("Image read: " + std::to_string(sheet.tracks.size()) + " tracks, " + std::to_string(leadOut) +
                 " sectors in " + binPath.string() + " and " + cuePath.string() +
                 (packs.empty() ? "" : ", with CD-Text"));
  return {};
}

// The job reads into the file named by params.imageFile; Run picks the format from that name.
std::unique_ptr<TJob> MakeReadImageJob(TDriveSession& drive, TReadImageParams params) {
  return std::make_unique<TReadImageJob>(drive, std::move(params));
}

}  // namespace qmk::jobs
