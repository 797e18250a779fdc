#include "jobs/read_image_job.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/byte_order.h"
#include "engine/write/image_file_target.h"
#include "jobs/drive_engines.h"
#include "jobs/job_common.h"

namespace qmk::jobs {

namespace {

// Sectors per READ(10): 64 KiB moves well through every transport.
constexpr uint16_t kChunkSectors = 32;
constexpr uint32_t kSector = 2048;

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
  std::vector<uint8_t> pvd(kSector);
  if (!device.ReadSectors(start + 16, 1, pvd.data())) return limit;
  if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) return limit;
  const uint32_t volume = device::Get32BE(pvd.data() + 84);
  // A volume built for this session alone counts from the session start.
  if (volume > start && volume <= limit) return volume;
  if (volume > 0 && start + volume <= limit) return start + volume;
  return limit;
}

struct TRange {
  uint32_t start = 0, end = 0;  // [start, end)
};

class TSectorReader {
 public:
  TSectorReader(TJobContext& c, engine::TSCSIDevice& device, engine::TImageFileTarget& target, uint64_t total)
      : c_(c), device_(device), target_(target), total_(total), buffer_(size_t{kChunkSectors} * kSector) {}

  // Reads [range) into the image; false when the job must end (stopped,
  // the image could not be written, or too many sectors failed).
  bool Read(const TRange& range) {
    for (uint32_t lba = range.start; lba < range.end;) {
      if (c_.stop.stop_requested()) return false;
      const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(kChunkSectors, range.end - lba));
      if (!device_.ReadSectors(lba, count, buffer_.data()) && !ReadOneByOne(lba, count)) {
        if (!writeError_.empty() || bad_.size() >= kMaxReportedBadSectors) return false;
      } else if (bad_.empty() && !target_.Write(buffer_.data(), uint32_t{count} * kSector)) {
        writeError_ = "Cannot write the image file";
        return false;
      }
      lba += count;
      done_ += count;
      c_.progress.Update([&](TJobProgress& p) {
        p.done = done_;
        p.total = total_;
        p.speedKBs = device_.GetCurrentReadSpeed();
      });
    }
    return true;
  }
  // Sectors a range between tracks stands for: nothing was recorded there,
  // so the image holds zeros to keep later sessions at their addresses.
  bool Gap(uint32_t count) {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    while (count > 0) {
      const uint32_t n = std::min<uint32_t>(kChunkSectors, count);
      if (bad_.empty() && !target_.Write(buffer_.data(), n * kSector)) {
        writeError_ = "Cannot write the image file";
        return false;
      }
      count -= n;
      done_ += n;
    }
    return true;
  }
  const std::vector<uint32_t>& Bad() const { return bad_; }
  const std::string& WriteError() const { return writeError_; }

 private:
  // A chunk failed: every sector is tried on its own, a bounded number of
  // times. Sectors that never read are remembered; once one failed nothing
  // more goes into the image, which is thrown away at the end.
  bool ReadOneByOne(uint32_t lba, uint16_t count) {
    bool all = true;
    for (uint16_t i = 0; i < count; ++i) {
      bool ok = false;
      for (int attempt = 0; attempt < kSectorReadAttempts && !ok && !c_.stop.stop_requested(); ++attempt)
        ok = device_.ReadSectors(lba + i, 1, buffer_.data() + size_t{i} * kSector);
      if (!ok) {
        all = false;
        if (c_.stop.stop_requested()) return false;
        c_.host.LogLine("Unreadable sector at LBA " + std::to_string(lba + i) + " after " +
                        std::to_string(kSectorReadAttempts) + " attempts");
        bad_.push_back(lba + i);
        if (bad_.size() >= kMaxReportedBadSectors) return false;
      }
    }
    return all;
  }

  TJobContext& c_;
  engine::TSCSIDevice& device_;
  engine::TImageFileTarget& target_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> bad_;
  std::string writeError_;
};

std::string BadSectorsText(const std::vector<uint32_t>& bad) {
  std::string text = bad.size() == 1 ? "Unreadable sector at LBA " : "Unreadable sectors at LBA ";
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
    if (auto end = ClaimReadyDrive(drive_, c.host, claim)) return *end;
    c.host.ProgressOpen(Kind(), {});
    bool aborted = false;
    uint64_t sectors = 0;
    const std::string failure = ReadDataDiscImage(c, drive_, p_, &aborted, &sectors);
    c.host.ProgressClose();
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

std::string ReadDataDiscImage(TJobContext& c, TDriveSession& drive, const TReadImageParams& p, bool* aborted,
                              uint64_t* sectorsRead) {
  *aborted = false;
  engine::TSCSIDevice& device = drive.Engines().forge.Device();
  const std::vector<TDiscTrack> tracks = RecordedTracks(device);
  if (tracks.empty()) return "The disc holds no recorded track to read";
  for (const TDiscTrack& t : tracks) {
    if (!t.data) return "The disc holds audio tracks: read it into a CUE image (OUT.cue)";
  }
  const int lastSession = tracks.back().session;
  std::vector<TRange> ranges;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TDiscTrack& t = tracks[i];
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
  if (p.wholeDisc && !ranges.empty()) ranges.front().start = 0;
  uint64_t total = 0;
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
  TSectorReader reader(c, device, target, total);
  bool ok = true;
  for (size_t i = 0; ok && i < ranges.size(); ++i) {
    if (i > 0 && ranges[i].start > ranges[i - 1].end) ok = reader.Gap(ranges[i].start - ranges[i - 1].end);
    ok = ok && reader.Read(ranges[i]);
  }
  ok = ok && reader.Bad().empty() && !c.stop.stop_requested();
  // A failed read never leaves an image under the chosen name.
  if (!target.Close(!ok) && ok) return "Cannot write the image file " + p.imageFile;
  if (!reader.Bad().empty()) return BadSectorsText(reader.Bad());
  if (!reader.WriteError().empty()) return reader.WriteError() + " " + p.imageFile;
  if (!ok || c.stop.stop_requested()) {
    *aborted = true;
    return "Aborted by user";
  }
  if (sectorsRead) *sectorsRead = total;
  c.host.LogLine("Image read: " + std::to_string(total) + " sectors in " + p.imageFile);
  return {};
}

std::unique_ptr<TJob> MakeReadImageJob(TDriveSession& drive, TReadImageParams params) {
  return std::make_unique<TReadImageJob>(drive, std::move(params));
}

}  // namespace qmk::jobs
