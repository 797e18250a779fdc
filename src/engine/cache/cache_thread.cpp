#include "engine/cache/cache_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

constexpr uint32_t kSectorBytes = 2048;

uint64_t RoundUpToSector(uint64_t n) { return (n + kSectorBytes - 1) / kSectorBytes * kSectorBytes; }

// Reads up to `length` bytes; returns what was read (less at end of file or
// on a read error).
size_t ReadFully(int fd, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t r = platform::ReadSource(fd, out + done, length - done);
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// After a short read: true when the file is now smaller than the size it
// was added with (cut or rewritten since), rather than unreadable.
bool SourceShrunk(int fd, uint64_t expectedSize) {
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < expectedSize;
}

}  // namespace

TCacheThread::TCacheThread(TImageBuilder& builder, TBlockCache& cache, TMode mode,
                           std::string imagePath, TCacheRegions regions)
    : b_(builder), cache_(cache), mode_(mode), imagePath_(std::move(imagePath)),
      regions_(std::move(regions)) {}

TCacheThread::~TCacheThread() { Join(); }

void TCacheThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TCacheThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TCacheThread::Execute() {
  if (mode_ == TMode::kImageFile) {
    RunImageFile();
  } else {
    RunCompilation();
  }
  // End phase: wait until the writer has taken everything, or an abort. A
  // run that failed before priming never primes, so the preparation sees
  // the failure instead of starting a writer.
  if (!b_.abort) cache_.primed = true;
  while (!cache_.finished) {
    if (cache_.sectorsToWrite <= 0 || b_.abort) {
      cache_.finished = true;
      break;
    }
    cache_.WaitForChange(100);
  }
  cache_.Notify();
  block_.reset();
  cache_.Drain();
  cache_.threadEnded = true;
  cache_.Notify();
}

void TCacheThread::EndAborted() {
  cache_.finished = true;
  cache_.Notify();
}

bool TCacheThread::QueueCurrent(uint32_t length, uint32_t fileIndex) {
  cache_.Push({std::move(block_), length, fileIndex});
  block_ = cache_.Acquire();
  fill_ = 0;
  return true;
}

bool TCacheThread::BackPressure(uint32_t limit) {
  if (!cache_.WaitForRoom(limit, b_.abort)) {
    EndAborted();
    return false;
  }
  return true;
}

void TCacheThread::RunImageFile() {
  const std::u16string path = platform::PathToUtf16(imagePath_);
  int fd = platform::OpenRegularFile(imagePath_);
  if (fd < 0) {
    FailSource(path);
    return;
  }
  struct stat st {};
  fstat(fd, &st);
  uint64_t remaining = static_cast<uint64_t>(st.st_size);
  b_.layout.volumeSize = static_cast<uint32_t>((remaining + kSectorBytes - 1) / kSectorBytes);
  cache_.sectorsToWrite = b_.layout.volumeSize;
  block_ = cache_.Acquire();
  while (remaining > 0) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlockSize));
    if (ReadFully(fd, block_.get(), piece) < piece) {
      // An image that shrank while it is burned ends the job.
      const bool shrunk = SourceShrunk(fd, static_cast<uint64_t>(st.st_size));
      close(fd);
      FailSource(path, shrunk ? kErrorSourceShrunk : kErrorOpeningFile);
      return;
    }
    remaining -= piece;
    // A partial last sector is padded with zeros so that it is written too.
    const uint32_t padded = static_cast<uint32_t>(RoundUpToSector(piece));
    std::memset(block_.get() + piece, 0, padded - piece);
    QueueCurrent(padded, 0);
    if (!BackPressure(cache_.Capacity())) {
      close(fd);
      return;
    }
  }
  close(fd);
  cache_.primed = true;
  cache_.Notify();
}

void TCacheThread::RunCompilation() {
  block_ = cache_.Acquire();
  fill_ = 0;
  const uint32_t limit = cache_.Capacity() > 1 ? cache_.Capacity() - 1 : 1;

  // Header: whole 64 KiB pieces are queued, a shorter rest stays in the block
  // being filled and the stream continues behind it.
  const uint8_t* header = b_.header.data();
  size_t headerBytes = b_.headerFill;
  for (size_t pos = 0; pos < headerBytes;) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(headerBytes - pos, kBlockSize));
    std::memcpy(block_.get(), header + pos, piece);
    pos += piece;
    b_.header.ReleaseFront(pos);
    if (piece == kBlockSize) {
      QueueCurrent(kBlockSize, 0);
      if (!BackPressure(cache_.Capacity())) return;
    } else {
      fill_ = piece;
    }
  }
  b_.header.clear();

  // The boot image follows the header, then the UDF file entries.
  if (!b_.bootImagePath.empty() && b_.bootImageSize > 0) {
    if (!StreamSource(b_.bootImagePath, b_.bootImageSize, 0, limit)) return;
  }
  if (regions_.udfEntrySectors > 0 && regions_.generateUdfEntries) {
    uint32_t done = 0;
    while (done < regions_.udfEntrySectors) {
      uint32_t room = (kBlockSize - fill_) / kSectorBytes;
      uint32_t count = std::min(room, regions_.udfEntrySectors - done);
      std::memset(block_.get() + fill_, 0, static_cast<size_t>(count) * kSectorBytes);
      regions_.generateUdfEntries(done, count, block_.get() + fill_);
      done += count;
      fill_ += count * kSectorBytes;
      if (fill_ == kBlockSize) {
        QueueCurrent(kBlockSize, 0);
        if (!BackPressure(limit)) return;
      }
    }
  }

  std::vector<TFileEntry*> list;
  for (auto& f : b_.files) {
    // Names of data written once (hard links) have nothing of their own.
    if (f->hasSourcePath && f->size > 0 && !f->IsFolder() && !f->imported && f->SharedDataPosition() == 0) {
      f->index = f->tablePosition;
      list.push_back(f);
    }
  }
  for (TFileEntry* e : list) {
    if (!StreamSource(SourcePath(b_, *e), e->size, e->index, limit)) return;
  }
  FinishStream();

  cache_.primed = true;
  cache_.Notify();
}

bool TCacheThread::StreamSource(std::u16string_view path, uint64_t size, uint32_t index,
                                uint32_t limit) {
  // A source swapped for a folder or a pipe since it was added is refused
  // here instead of read as end of file or blocking.
  int fd = sources_.Open(platform::Utf16ToPath(path));
  cache_.currentReadFile = index;
  auto fail = [&] {
    FailSource(path);
    return false;
  };
  if (fd < 0) return fail();
  cache_.sectorsCached += static_cast<uint32_t>((size + kSectorBytes - 1) / kSectorBytes);
  lastIndex_ = index;
  uint64_t fileLeft = size;                    // bytes of the file still to read
  uint64_t streamLeft = RoundUpToSector(size);  // bytes it takes in the stream
  while (streamLeft > 0) {
    uint32_t room = kBlockSize - fill_;
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(streamLeft, room));
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(fileLeft, piece));
    size_t got = ReadFully(fd, block_.get() + fill_, want);
    // A source that became shorter than recorded, or fails to read, ends the
    // job with its name: zeros in its place would be reported as written.
    if (got < want) {
      const bool shrunk = SourceShrunk(fd, size);
      close(fd);
      FailSource(path, shrunk ? kErrorSourceShrunk : kErrorOpeningFile);
      return false;
    }
    // The tail of the last sector reads as zeros.
    if (got < piece) std::memset(block_.get() + fill_ + got, 0, piece - got);
    fileLeft -= want;
    streamLeft -= piece;
    if (b_.abort) {
      close(fd);
      if (b_.errorCode == kErrorNone) b_.errorCode = kErrorDataNotPrepared;
      EndAborted();
      return false;
    }
    fill_ += piece;
    if (fill_ == kBlockSize) {
      cache_.Push({std::move(block_), kBlockSize, index});
      fill_ = 0;
      block_ = cache_.Acquire();
      if (!BackPressure(limit)) {
        close(fd);
        return false;
      }
    }
  }
  close(fd);
  return true;
}

void TCacheThread::FailSource(std::u16string_view path, uint32_t errorCode) {
  cache_.SetCurrentReadPath(path);
  b_.errorCode = errorCode;
  b_.abort = true;
  EndAborted();
}

void TCacheThread::FinishStream() {
  if (!block_ || (fill_ == 0 && !regions_.writeUdfAnchor)) return;
  // The rest of the last block pads the volume with zeros.
  std::memset(block_.get() + fill_, 0, kBlockSize - fill_);
  if (regions_.writeUdfAnchor) {
    // The volume size is a multiple of 32 sectors, so its last sector is the
    // last of this block. A stream that ended on a block boundary gets a
    // block of its own for the anchor.
    regions_.writeUdfAnchor(block_.get() + kBlockSize - kSectorBytes);
  }
  // The last block is queued whole.
  cache_.Push({std::move(block_), kBlockSize, lastIndex_});
  fill_ = 0;
}

}  // namespace qmk::engine
