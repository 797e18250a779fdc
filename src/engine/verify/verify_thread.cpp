#include "engine/verify/verify_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <unordered_set>

#include "engine/iso/header.h"
#include "engine/verify/md5_stream.h"
#include "engine/verify/volume_check.h"
#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {
constexpr uint32_t kPiece = 65536;
constexpr uint32_t kSectorBytes = 2048;
}  // namespace

TVerifyDiscThread::TVerifyDiscThread(TImageBuilder& builder, TSectorReader reader, TVerifyReport report,
                                     TVerifyProblemReport problem)
    : b_(builder), reader_(std::move(reader)), report_(std::move(report)), problem_(std::move(problem)) {}

TVerifyDiscThread::~TVerifyDiscThread() { Join(); }

void TVerifyDiscThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TVerifyDiscThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string TVerifyDiscThread::SourceDigest(TFileEntry& e, bool& aborted) {
  if (!e.sourceDigest.empty()) return e.sourceDigest;
  int fd = platform::OpenRegularFile(platform::Utf16ToPath(SourcePath(b_, e)));
  if (fd < 0) return "-";  // a source that cannot be read never matches
  TMD5Stream md5;
  auto buffer = std::make_unique<uint8_t[]>(kPiece);
  for (;;) {
    if (b_.abort) {
      aborted = true;
      close(fd);
      return {};
    }
    ssize_t got = read(fd, buffer.get(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return "-";  // a read error is no digest of the whole source
    }
    if (got == 0) break;
    md5.Write(buffer.get(), static_cast<size_t>(got));
  }
  close(fd);
  e.sourceDigest = md5.FinishText();
  return e.sourceDigest;
}

std::string TVerifyDiscThread::DiscDigest(const TFileEntry& e, bool& aborted) {
  TMD5Stream md5;
  auto buffer = std::make_unique<uint8_t[]>(kPiece);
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
    if (!reader_(sector, sectors, buffer.get())) {
      b_.sectorsVerified += static_cast<uint32_t>((remaining + kSectorBytes - 1) / kSectorBytes);
      return "-";
    }
    md5.Write(buffer.get(), piece);
    b_.sectorsVerified += sectors;
    sector += sectors;
    remaining -= piece;
  }
  return md5.FinishText();
}

bool TVerifyDiscThread::HeaderMatches(bool& aborted) {
  // Only a compilation written by this engine has a header to compare; it
  // is built again from the unchanged layout, byte for byte what was written.
  if (!b_.layoutValid || b_.files.empty() || !iso::BuildHeader(b_)) return true;
  platform::TPageBuffer header;
  header.swap(b_.header);
  b_.headerFill = 0;
  const uint32_t sectors = static_cast<uint32_t>(header.size() / kSectorBytes);
  constexpr uint16_t kChunk = 32;
  discHeader_.clear();
  discHeader_.reserve(header.size());
  bool matches = true;
  // A header that differs is still read to its end: the volume check names
  // the files it hides from what the disc returned.
  for (uint32_t s = 0; s < sectors; s += kChunk) {
    if (b_.abort) {
      aborted = true;
      return false;
    }
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(kChunk, sectors - s));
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
  return matches;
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
  for (size_t i = 0; i < b_.files.size(); ++i) {
    TFileEntry& e = *b_.files[i];
    if (!e.hasSourcePath || e.imported || e.IsFolder()) continue;
    bool aborted = false;
    std::string source, disc;
    if (e.size == 0) {
      e.sourceDigest = "-";
      source = disc = "-";
    } else {
      // The source and the disc are read at the same time: each digest
      // keeps one core busy.
      bool sourceAborted = false;
      auto sourceDigest = std::async(std::launch::async, [&] { return SourceDigest(e, sourceAborted); });
      disc = DiscDigest(e, aborted);
      source = sourceDigest.get();
      aborted = aborted || sourceAborted;
    }
    bool failed = aborted || source != disc || source.empty() || volumeFailed.count(static_cast<int32_t>(i)) > 0;
    // "-" on both sides means no data on either: only an empty file matches.
    if (e.size > 0 && source == "-") failed = true;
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
