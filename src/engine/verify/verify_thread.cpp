#include "engine/verify/verify_thread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "engine/iso/header.h"
#include "engine/verify/file_compare.h"
#include "engine/verify/volume_check.h"

namespace qmk::engine {

namespace {
constexpr uint32_t kSectorBytes = 2048;
// READ(10) transfers of 64 KiB, which every drive accepts.
constexpr uint32_t kChunkSectors = 32;
}  // namespace

TVerifyDiscThread::TVerifyDiscThread(TImageBuilder& builder, TSectorReader reader, TVerifyReport report,
                                     TVerifyProblemReport problem)
    : b_(builder), reader_(std::move(reader)), report_(std::move(report)), problem_(std::move(problem)) {}

TVerifyDiscThread::~TVerifyDiscThread() { Join(); }

void TVerifyDiscThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TVerifyDiscThread::Join() {
  if (thread_.joinable()) thread_.join();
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
  TFileCompare files(b_, reader_);
  const bool completed = files.Run([&](size_t i, bool failed) {
    failed = failed || volumeFailed.count(static_cast<int32_t>(i)) > 0;
    anyFailed = anyFailed || failed;
    if (report_) report_(static_cast<int32_t>(i), failed);
  });
  if (!completed || b_.abort) {
    b_.status = kStatusAborted;
    b_.errorCode = kErrorAborted;
    if (report_) report_(-1, true);
    return;
  }
  b_.status = kStatusIdle;
  if (report_) report_(-1, anyFailed);
}

}  // namespace qmk::engine
