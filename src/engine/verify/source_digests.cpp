#include "engine/verify/source_digests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

// Large reads: few system calls per file, and the piece still sits in the
// core's own cache when it is hashed.
constexpr size_t kPiece = 256 * 1024;
// Larger sources are read with the kernel's longer read-ahead.
constexpr uint64_t kSequentialFrom = 1024 * 1024;

std::string SourcePathOf(const TImageBuilder& b, const TFileEntry& e) {
  return platform::Utf16ToPath(SourcePath(b, e));
}

// A digest taken by an earlier verify of the same compilation: the source
// is compared as it was then.
const std::string& KeptDigestOf(const TFileEntry& e) { return e.sourceDigest; }
void KeepDigest(TFileEntry& e, const std::string& digest) { e.sourceDigest = digest; }

}  // namespace

bool IsVerifiedFile(const TFileEntry& e) { return e.hasSourcePath && !e.imported && !e.IsFolder(); }

TSourceDigests::TSourceDigests(TImageBuilder& builder, size_t ahead)
    : b_(builder), ahead_(std::max<size_t>(ahead, 2)), buffer_(new uint8_t[kPiece]), ring_(ahead_) {}

TSourceDigests::~TSourceDigests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TSourceDigests::Start() { thread_ = std::thread([this] { Run(); }); }

bool TSourceDigests::Next(std::string& digest) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (made_ == taken_ && !ended_) {
    // Woken for a batch rather than for every file: each wake-up costs
    // both threads more than a small file's digest.
    wakeAt_ = taken_ + kBatch;
    takerWaits_ = true;
    ready_.wait(lock, [this] { return made_ > taken_ || ended_; });
    takerWaits_ = false;
  }
  if (made_ == taken_) return false;
  const TSlot& slot = ring_[taken_ % ahead_];
  digest.assign(slot.text, slot.length);
  ++taken_;
  const bool wake = readerWaits_ && made_ - taken_ <= ahead_ / 2;
  lock.unlock();
  if (wake) room_.notify_one();
  return true;
}

void TSourceDigests::Run() {
  for (const auto& entry : b_.files) {
    TFileEntry& e = *entry;
    if (!IsVerifiedFile(e)) continue;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (made_ - taken_ == ahead_ && !stop_) {
        // Full: resumes once half of the digests are taken.
        readerWaits_ = true;
        room_.wait(lock, [this] { return stop_ || made_ - taken_ <= ahead_ / 2; });
        readerWaits_ = false;
      }
      if (stop_) break;
    }
    std::string digest = Digest(e);
    if (digest.empty()) break;  // aborted
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      TSlot& slot = ring_[made_ % ahead_];
      slot.length = static_cast<uint8_t>(std::min(digest.size(), sizeof(slot.text)));
      std::memcpy(slot.text, digest.data(), slot.length);
      ++made_;
      // A large source took long enough, and a full ring can take no more:
      // the taker is not kept waiting for the rest of the batch.
      wake = takerWaits_ && (made_ >= wakeAt_ || e.size >= kPiece || made_ - taken_ == ahead_);
    }
    if (wake) ready_.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  ready_.notify_one();
}

std::string TSourceDigests::Digest(TFileEntry& e) {
  if (!KeptDigestOf(e).empty()) return KeptDigestOf(e);
  // No data on either side: only an empty disc file matches it.
  if (e.size == 0) {
    KeepDigest(e, "-");
    return "-";
  }
  const int fd = opener_.Open(SourcePathOf(b_, e));
  if (fd < 0) return "-";  // a source that cannot be read never matches
  if (e.size >= kSequentialFrom) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  md5_.Reset();
  for (;;) {
    if (b_.abort || stop_) {
      close(fd);
      return {};
    }
    const ssize_t got = platform::ReadSource(fd, buffer_.get(), kPiece);
    if (got < 0) {
      close(fd);
      return "-";  // a read error is no digest of the whole source
    }
    if (got == 0) break;
    md5_.Write(buffer_.get(), static_cast<size_t>(got));
  }
  close(fd);
  std::string digest = md5_.FinishText();
  KeepDigest(e, digest);
  return digest;
}

}  // namespace qmk::engine
