#include "engine/verify/verify_thread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "engine/iso/header.h"
#include "engine/verify/source_digests.h"
#include "engine/verify/volume_check.h"

namespace qmk::engine {

namespace {
constexpr uint32_t kSectorBytes = 2048;
// READ(10) transfers of 64 KiB, which every drive accepts.
constexpr uint32_t kChunkSectors = 32;
constexpr uint32_t kPiece = kChunkSectors * kSectorBytes;
}  // namespace

TVerifyDiscThread::TVerifyDiscThread(TImageBuilder& builder, TSectorReader reader, TVerifyReport report,
                                     TVerifyProblemReport problem)
    : b_(builder),
      reader_(std::move(reader)),
      report_(std::move(report)),
      problem_(std::move(problem)),
      buffer_(new uint8_t[kPiece]) {}

TVerifyDiscThread::~TVerifyDiscThread() { Join(); }

void TVerifyDiscThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TVerifyDiscThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string TVerifyDiscThread::DiscDigest(const TFileEntry& e, bool& aborted) {
  md5_.Reset();
  uint32_t sector = e.startSector + b_.layout.fileDataStart + b_.layout.sessionStart;
  // Sizes are 64-bit so files of 2 GiB and more are read back whole.
  uint64_t remaining = e.size;
  while (remaining > 0) {
    if (b_.abort) {
      aborted = true;
      return {};
    }
    uint32_t piece = static_cast<uint32_t>(remaining < kPiece ? remaining : kPiece);
    uint16_t sectors = static_cast<uint16_t>((piece + kSectorBytes - 1) / kSectorBytes);
    const uint8_t* data = DiscSectors(sector, sectors);
    if (data == nullptr) {
      b_.sectorsVerified += static_cast<uint32_t>((remaining + kSectorBytes - 1) / kSectorBytes);
      return "-";
    }
    md5_.Write(data, piece);
    b_.sectorsVerified += sectors;
    sector += sectors;
    remaining -= piece;
  }
  return md5_.FinishText();
}

const uint8_t* TVerifyDiscThread::DiscSectors(uint32_t lba, uint16_t count) {
  if (lba >= windowStart_ && lba + count <= windowStart_ + windowCount_) {
    return buffer_.get() + static_cast<size_t>(lba - windowStart_) * kSectorBytes;
  }
  // The files lie one after the other: a full read brings the small files
  // that follow with the same command. It stops at the end of the file data,
  // and after a failed read only each file's own sectors are read, so that a
  // sector nobody can read costs one more command and fails only its file.
  const uint32_t ahead = std::min<uint32_t>(kChunkSectors, dataEnd_ > lba ? dataEnd_ - lba : 0);
  if (ahead > count && lba >= readAloneUntil_) {
    if (reader_(lba, static_cast<uint16_t>(ahead), buffer_.get())) {
      windowStart_ = lba;
      windowCount_ = ahead;
      return buffer_.get();
    }
    readAloneUntil_ = lba + ahead;
  }
  windowCount_ = 0;
  if (!reader_(lba, count, buffer_.get())) return nullptr;
  windowStart_ = lba;
  windowCount_ = count;
  return buffer_.get();
}

bool TVerifyDiscThread::HeaderMatches(bool& aborted) {
  // Only a compilation written by this engine has a header to compare; it
  // is built again from the unchanged layout, byte for byte what was written.
  if (!b_.layoutValid || b_.files.empty() || !iso::BuildHeader(b_)) return true;
  platform::TPageBuffer header;
  header.swap(b_.header);
  b_.headerFill = 0;
  const uint32_t sectors = static_cast<uint32_t>(header.size() / kSectorBytes);
  discHeader_.clear();
  discHeader_.reserve(header.size());
  bool matches = true;
  // A header that differs is still read to its end: the volume check names
  // the files it hides from what the disc returned.
  for (uint32_t s = 0; s < sectors; s += kChunkSectors) {
    if (b_.abort) {
      aborted = true;
      return false;
    }
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(kChunkSectors, sectors - s));
    const size_t at = static_cast<size_t>(s) * kSectorBytes;
    discHeader_.resize(at + static_cast<size_t>(count) * kSectorBytes);
    if (!reader_(b_.layout.sessionStart + s, count, discHeader_.data() + at)) {
      discHeader_.resize(at);
      return false;
    }
    if (std::memcmp(discHeader_.data() + at, header.data() + at, static_cast<size_t>(count) * kSectorBytes) != 0) {
      matches = false;
    }
  }
  if (matches && !CopyAtZeroMatches(header, aborted)) matches = false;
  return matches;
}

bool TVerifyDiscThread::CopyAtZeroMatches(const platform::TPageBuffer& header, bool& aborted) {
  // A volume grown in place is found by readers through the copy of its
  // first block at LBA 0, not at the sector where the session begins: the
  // descriptors there must be the ones just written, or no reader sees it.
  const uint32_t start = b_.layout.sessionStart;
  if (start == 0 || b_.layout.volumeSpaceBase != start) return true;
  const uint32_t sectors = std::min<uint32_t>(
      {kChunkSectors, b_.layout.volumeSize, static_cast<uint32_t>(header.size() / kSectorBytes)});
  if (b_.abort) {
    aborted = true;
    return false;
  }
  std::vector<uint8_t> copy(static_cast<size_t>(sectors) * kSectorBytes);
  const bool same = sectors > 16 && reader_(0, static_cast<uint16_t>(sectors), copy.data()) &&
                    std::memcmp(copy.data() + 16 * kSectorBytes, header.data() + 16 * kSectorBytes,
                                copy.size() - 16 * kSectorBytes) == 0;
  if (!same && problem_) {
    problem_("The volume descriptors at sector 16 do not describe the session written at sector " +
             std::to_string(start) + ": readers do not see it");
  }
  return same;
}

std::vector<int32_t> TVerifyDiscThread::VolumeFailures() {
  const uint32_t start = b_.layout.sessionStart;
  const uint32_t held = static_cast<uint32_t>(discHeader_.size() / kSectorBytes);
  TSectorReader read = [&](uint32_t lba, uint16_t count, uint8_t* out) {
    if (lba >= start && lba - start + count <= held) {
      std::memcpy(out, discHeader_.data() + static_cast<size_t>(lba - start) * kSectorBytes,
                  static_cast<size_t>(count) * kSectorBytes);
      return true;
    }
    return reader_(lba, count, out);
  };
  std::vector<int32_t> failed;
  for (const TVolumeProblem& problem : CheckVolume(b_, read)) {
    if (problem_) problem_(problem.text);
    // A problem that concerns no file still fails the verify: the final report carries it.
    failed.push_back(problem.fileId);
  }
  discHeader_ = {};
  return failed;
}

void TVerifyDiscThread::Execute() {
  bool anyFailed = false;
  b_.sectorsVerified = 0;
  // The sources are digested from the start: the reader is well ahead by
  // the time the header and the volume have been read back.
  TSourceDigests sources(b_);
  sources.Start();
  bool headerAborted = false;
  // A header that cannot be read back (descriptors, path tables, folders)
  // hides every file, however well their own sectors read.
  if (!HeaderMatches(headerAborted)) anyFailed = true;
  std::unordered_set<int32_t> volumeFailed;
  if (b_.layoutValid && !b_.files.empty() && !headerAborted) {
    for (int32_t id : VolumeFailures()) {
      volumeFailed.insert(id);
      anyFailed = true;
    }
  }
  dataEnd_ = b_.layout.sessionStart + b_.layout.fileDataStart + b_.layout.totalFileSectors;
  std::string source, disc;
  for (size_t i = 0; i < b_.files.size(); ++i) {
    const TFileEntry& e = *b_.files[i];
    if (!IsVerifiedFile(e)) continue;
    bool aborted = false;
    disc = e.size == 0 ? "-" : DiscDigest(e, aborted);
    if (!aborted && !sources.Next(source)) aborted = true;
    // "-" on both sides means no data on either: only an empty file matches.
    bool failed = aborted || source != disc || (e.size > 0 && source == "-") ||
                  volumeFailed.count(static_cast<int32_t>(i)) > 0;
    anyFailed = anyFailed || failed;
    if (report_) report_(static_cast<int32_t>(i), failed);
    if (b_.abort) {
      b_.status = kStatusAborted;
      b_.errorCode = kErrorAborted;
      anyFailed = true;
      if (report_) report_(-1, true);
      return;
    }
  }
  b_.status = kStatusIdle;
  if (report_) report_(-1, anyFailed);
}

}  // namespace qmk::engine
