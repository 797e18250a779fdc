#include "engine/verify/file_compare.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/verify/md5_stream.h"
#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

constexpr uint32_t kSectorBytes = 2048;
// READ(10) transfers of 64 KiB, which every drive accepts.
constexpr uint32_t kChunkSectors = 32;
constexpr uint32_t kPiece = kChunkSectors * kSectorBytes;
// Larger sources are read with the kernel's longer read-ahead.
constexpr uint64_t kSequentialFrom = 1024 * 1024;
// A worker takes files up to this many bytes or this many files at once:
// few hand-overs for a tree of small files, both cores busy for large ones.
constexpr uint64_t kRunBytes = 4ull << 20;
constexpr size_t kRunFiles = 512;

enum : uint8_t { kPending = 0, kMatched = 1, kFailed = 2 };

uint32_t SectorsOf(uint64_t bytes) { return static_cast<uint32_t>((bytes + kSectorBytes - 1) / kSectorBytes); }

// Reads up to `length` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = platform::ReadSource(fd, buffer + done, length - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool IsVerifiedFile(const TFileEntry& e) { return e.hasSourcePath && !e.imported && !e.IsFolder(); }

namespace {

// What the workers share: the drive, the runs of files still to take and
// each file's outcome.
struct TShared {
  TShared(TImageBuilder& builder, const TSectorReader& drive) : b(builder), reader(drive) {}
  TImageBuilder& b;
  const TSectorReader& reader;
  std::mutex driveLock;
  uint32_t dataEnd = 0;
  std::vector<size_t> ids;                   // the verified files, in table order
  std::vector<std::pair<size_t, size_t>> runs;  // [first, last) into ids
  std::mutex lock;
  std::condition_variable done;
  size_t nextRun = 0;
  size_t workersLeft = 0;
  std::vector<uint8_t> outcome;  // per position in ids
};

class TWorker {
 public:
  explicit TWorker(TShared& s) : s_(s), disc_(new uint8_t[kPiece]), source_(new uint8_t[kPiece]) {}

  void Run() {
    for (;;) {
      std::pair<size_t, size_t> run;
      {
        std::lock_guard<std::mutex> guard(s_.lock);
        if (s_.nextRun >= s_.runs.size() || s_.b.abort) break;
        run = s_.runs[s_.nextRun++];
      }
      for (size_t at = run.first; at < run.second; ++at) {
        const bool aborted = s_.b.abort;
        const bool failed = aborted || !Matches(*s_.b.files[s_.ids[at]]);
        {
          std::lock_guard<std::mutex> guard(s_.lock);
          s_.outcome[at] = failed ? kFailed : kMatched;
        }
        s_.done.notify_all();
        if (aborted || s_.b.abort) break;
      }
    }
    {
      std::lock_guard<std::mutex> guard(s_.lock);
      --s_.workersLeft;
    }
    s_.done.notify_all();
  }

 private:
  // Whether the file's sectors hold its source's bytes (or, with a digest
  // kept from an earlier verify, that digest).
  bool Matches(TFileEntry& e) {
    const std::string& kept = e.sourceDigest;
    if (e.size == 0) {
      // No data on either side: only an empty file matches it.
      if (kept.empty()) e.sourceDigest = "-";
      return e.sourceDigest == "-";
    }
    const uint32_t first = e.startSector + s_.b.layout.fileDataStart + s_.b.layout.sessionStart;
    if (!kept.empty()) {
      const std::string disc = DiscDigest(first, e.size);
      return !disc.empty() && disc == kept;
    }
    const int fd = opener_.Open(platform::Utf16ToPath(SourcePath(s_.b, e)));
    if (fd < 0) {
      // A source that cannot be read never matches.
      s_.b.sectorsVerified += SectorsOf(e.size);
      return false;
    }
    if (e.size >= kSequentialFrom) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    md5_.Reset();
    bool same = true;
    uint32_t sector = first;
    // Sizes are 64-bit so files of 2 GiB and more are read back whole.
    uint64_t remaining = e.size;
    while (remaining > 0) {
      if (s_.b.abort) {
        close(fd);
        return false;
      }
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, kPiece));
      const uint16_t sectors = static_cast<uint16_t>(SectorsOf(piece));
      const uint8_t* data = DiscSectors(sector, sectors);
      same = data != nullptr && ReadFull(fd, source_.get(), piece) == static_cast<ssize_t>(piece) &&
             std::memcmp(data, source_.get(), piece) == 0;
      if (!same) break;
      md5_.Write(data, piece);
      s_.b.sectorsVerified += sectors;
      sector += sectors;
      remaining -= piece;
    }
    // A source that grew since it was written differs too.
    if (same && ReadFull(fd, source_.get(), 1) != 0) same = false;
    if (same) {
      e.sourceDigest = md5_.FinishText();
    } else {
      s_.b.sectorsVerified += SectorsOf(remaining);
      // Kept for a later verify, like the digest of a source that matched.
      const std::string digest = SourceDigest(fd);
      if (!digest.empty()) e.sourceDigest = digest;
    }
    close(fd);
    return same;
  }

  // The MD5 digest of the file's sectors; empty when the drive cannot read
  // them or the verify is aborted.
  std::string DiscDigest(uint32_t sector, uint64_t size) {
    md5_.Reset();
    uint64_t remaining = size;
    while (remaining > 0) {
      if (s_.b.abort) return {};
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, kPiece));
      const uint16_t sectors = static_cast<uint16_t>(SectorsOf(piece));
      const uint8_t* data = DiscSectors(sector, sectors);
      if (data == nullptr) {
        s_.b.sectorsVerified += SectorsOf(remaining);
        return {};
      }
      md5_.Write(data, piece);
      s_.b.sectorsVerified += sectors;
      sector += sectors;
      remaining -= piece;
    }
    return md5_.FinishText();
  }

  // The whole source from its start; empty when it cannot be read whole or
  // the verify is aborted.
  std::string SourceDigest(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0) return {};
    md5_.Reset();
    for (;;) {
      if (s_.b.abort) return {};
      const ssize_t got = ReadFull(fd, source_.get(), kPiece);
      if (got < 0) return {};
      if (got == 0) break;
      md5_.Write(source_.get(), static_cast<size_t>(got));
    }
    return md5_.FinishText();
  }

  // Sectors [lba, lba + count) of the file data (count at most 32), from the
  // last read when it holds them; null when the drive cannot read them.
  const uint8_t* DiscSectors(uint32_t lba, uint16_t count) {
    if (lba >= windowStart_ && lba + count <= windowStart_ + windowCount_) {
      return disc_.get() + static_cast<size_t>(lba - windowStart_) * kSectorBytes;
    }
    // The files lie one after the other: a full read brings the small files
    // that follow with the same command. It stops at the end of the file
    // data, and after a failed read only each file's own sectors are read,
    // so that a sector nobody can read costs one more command and fails
    // only its file.
    const uint32_t ahead = std::min<uint32_t>(kChunkSectors, s_.dataEnd > lba ? s_.dataEnd - lba : 0);
    if (ahead > count && lba >= readAloneUntil_) {
      if (Read(lba, static_cast<uint16_t>(ahead))) {
        windowStart_ = lba;
        windowCount_ = ahead;
        return disc_.get();
      }
      readAloneUntil_ = lba + ahead;
    }
    windowCount_ = 0;
    if (!Read(lba, count)) return nullptr;
    windowStart_ = lba;
    windowCount_ = count;
    return disc_.get();
  }

  bool Read(uint32_t lba, uint16_t count) {
    std::lock_guard<std::mutex> guard(s_.driveLock);
    return s_.reader(lba, count, disc_.get());
  }

  TShared& s_;
  std::unique_ptr<uint8_t[]> disc_;
  std::unique_ptr<uint8_t[]> source_;
  TMD5Stream md5_;
  // Sources come folder by folder: each folder is looked up once.
  platform::TSourceOpener opener_;
  // The sectors the disc buffer holds, and where reads ahead resume after
  // one failed.
  uint32_t windowStart_ = 0;
  uint32_t windowCount_ = 0;
  uint32_t readAloneUntil_ = 0;
};

}  // namespace

TFileCompare::TFileCompare(TImageBuilder& builder, const TSectorReader& reader, size_t workers)
    : b_(builder), reader_(reader), workers_(workers) {}

bool TFileCompare::Run(const std::function<void(size_t index, bool failed)>& report) {
  TShared s(b_, reader_);
  s.dataEnd = b_.layout.sessionStart + b_.layout.fileDataStart + b_.layout.totalFileSectors;
  for (size_t i = 0; i < b_.files.size(); ++i) {
    if (IsVerifiedFile(*b_.files[i])) s.ids.push_back(i);
  }
  s.outcome.assign(s.ids.size(), kPending);
  uint64_t bytes = 0;
  size_t first = 0;
  for (size_t at = 0; at < s.ids.size(); ++at) {
    bytes += b_.files[s.ids[at]]->size;
    if (bytes >= kRunBytes || at + 1 - first >= kRunFiles || at + 1 == s.ids.size()) {
      s.runs.emplace_back(first, at + 1);
      first = at + 1;
      bytes = 0;
    }
  }
  size_t workers = workers_ ? workers_ : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, s.runs.size());
  std::vector<std::unique_ptr<TWorker>> pool;
  std::vector<std::thread> threads;
  s.workersLeft = workers;
  for (size_t i = 0; i < workers; ++i) {
    pool.push_back(std::make_unique<TWorker>(s));
    threads.emplace_back([worker = pool.back().get()] { worker->Run(); });
  }
  bool aborted = false;
  for (size_t at = 0; at < s.ids.size() && !aborted; ++at) {
    uint8_t outcome;
    {
      std::unique_lock<std::mutex> guard(s.lock);
      s.done.wait(guard, [&] { return s.outcome[at] != kPending || s.workersLeft == 0; });
      outcome = s.outcome[at];
    }
    // A file no worker came to (the verify was aborted) fails like the one cut short.
    report(s.ids[at], outcome != kMatched);
    aborted = b_.abort || outcome == kPending;
  }
  for (std::thread& thread : threads) thread.join();
  return !aborted && !b_.abort;
}

}  // namespace qmk::engine
