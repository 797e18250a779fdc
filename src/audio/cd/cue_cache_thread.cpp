/*
 * A background thread reads the burn's write queue into blocks of at most 27 frames, which
 * GetBlock hands to the writer oldest first. Entries with a file name supply data from their
 * offset; entries without one supply silence. The thread starts in the constructor and pauses
 * while the cache is nearly full. It ends when the writer has drained the cache, or on a stop or a
 * read error. ErrorText, CurrentFile and the block list are shared with the writer's side under
 * one mutex.
 */
#include "audio/cd/cue_cache_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "audio/cd/burn_texts.h"

namespace qmk::audio {

namespace {
void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

TCueCacheThread::TCueCacheThread(uint64_t cacheSize, std::vector<TFilesQueEntry> queue,
                                 uint64_t /*leadBytes*/, uint64_t totalBytes)
    : queue_(std::move(queue)), slots_(static_cast<int>(cacheSize / kCacheBlockArea)) {
  bytesToHand_ = totalBytes;
  // The thread starts last, once bytesToHand_ holds the total it must hand over.
  thread_ = std::thread([this] { Execute(); });
}

TCueCacheThread::~TCueCacheThread() {
  stop_ = true;
  Join();
}

void TCueCacheThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string TCueCacheThread::ErrorText() const {
  std::lock_guard<std::mutex> guard(lock_);
  return errorText_;
}

void TCueCacheThread::SetErrorText(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  errorText_ = text;
}

std::string TCueCacheThread::CurrentFile() const {
  std::lock_guard<std::mutex> guard(lock_);
  return currentFile_;
}

bool TCueCacheThread::Append(const uint8_t* bytes, uint32_t length) {
  auto block = std::make_unique<TCacheBlock>();
  block->data.assign(bytes, bytes + length);
  block->length = length;
  std::lock_guard<std::mutex> guard(lock_);
  blocks_.push_back(std::move(block));
  bytesHeld_ += length;
  return true;
}

void TCueCacheThread::Execute() {
  std::vector<uint8_t> staging(kCacheBlockBytes);
  // slots_ counts whole 65856-byte areas of the cache: 2 MiB gives 31, so the thread pauses at 30
  // held blocks. A cache of one slot or less still pauses at one block.
  const size_t fullAt = slots_ > 1 ? size_t(slots_ - 1) : 1;
  auto blockCount = [this] {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_.size();
  };
  for (const TFilesQueEntry& entry : queue_) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      currentFile_ = entry.fileName;
    }
    std::ifstream file;
    if (!entry.fileName.empty()) {
      file.open(entry.fileName, std::ios::binary);
      if (file) file.seekg(static_cast<std::streamoff>(entry.offset));
      // A file that cannot be opened or positioned ends the whole read with an error, and Ready is
      // never set.
      if (!file) {
        SetErrorText(CantOpenFileText(entry.fileName));
        done_ = true;
        return;
      }
    }
    uint64_t remaining = entry.length;
    uint64_t readable = entry.readable;
    while (remaining > 0) {
      const uint32_t take =
          static_cast<uint32_t>(remaining < kCacheBlockBytes ? remaining : kCacheBlockBytes);
      // Zeroed first, so any part of the take not read from the file, beyond the entry's readable
      // bytes, is silence.
      std::memset(staging.data(), 0, take);
      // Past the file's samples (the rest of its last frame, the padding of
      // a short track) the stream is silence.
      const uint32_t fromFile = static_cast<uint32_t>(std::min<uint64_t>(take, readable));
      if (fromFile > 0 && file.is_open() && file)
        file.read(reinterpret_cast<char*>(staging.data()), fromFile);
      if (readable != kUnmeasured) readable -= fromFile;
      // A stop drops every held block, so the writer gets nothing further.
      if (stop_) {
        std::lock_guard<std::mutex> guard(lock_);
        blocks_.clear();
        bytesHeld_ = 0;
        if (errorText_.empty()) errorText_ = kTextAborted;
        done_ = true;
        return;
      }
      Append(staging.data(), take);
      remaining -= take;
      // Ready is set here the first time the cache fills, which lets Burn start the writer on a
      // full cache.
      while (blockCount() >= fullAt && !stop_) {
        ready_ = true;
        SleepMs(1);
      }
    }
    if (!entry.fileName.empty()) {
      std::lock_guard<std::mutex> guard(lock_);
      // Blocks never span entries, so the last block held is this entry's last; if the writer has
      // already taken them all, nothing is marked.
      if (!blocks_.empty()) {
        blocks_.back()->kind = entry.kind;
        blocks_.back()->trackType = entry.trackType;
        blocks_.back()->trackEnd = entry.trackEnd;
      }
    } else if (entry.trackEnd) {
      // A gap that ends a track still marks its last block.
      std::lock_guard<std::mutex> guard(lock_);
      if (!blocks_.empty()) blocks_.back()->trackEnd = 1;
    }
  }
  ready_ = true;
  // With everything read, the thread waits for the writer to drain the cache; an empty cache
  // counts as all handed over.
  while (!stop_ && bytesToHand_ > 0) {
    SleepMs(20);
    if (blockCount() == 0) bytesToHand_ = 0;
  }
  done_ = true;
}

int32_t TCueCacheThread::GetBlock(uint8_t* buffer, uint8_t* trackType, uint8_t* kind,
                                  uint32_t* trackEnd) {
  std::lock_guard<std::mutex> guard(lock_);
  if (blocks_.empty()) {
    // With no blocks held, the result is 0 once reading is done or nothing is left to hand. It is
    // -1 while more may still come, and also after a stop while the thread has not yet finished.
    if (done_ || stop_ || bytesToHand_ == 0) return done_ || bytesToHand_ == 0 ? 0 : -1;
    return -1;
  }
  std::unique_ptr<TCacheBlock> block = std::move(blocks_.front());
  blocks_.pop_front();
  std::memcpy(buffer, block->data.data(), block->length);
  *trackType = block->trackType;
  *kind = block->kind;
  *trackEnd = block->trackEnd;
  bytesHeld_ -= block->length;
  // Clamped, so the count never wraps below zero.
  bytesToHand_ -= bytesToHand_ >= block->length ? block->length : bytesToHand_.load();
  return static_cast<int32_t>(block->length);
}

}  // namespace qmk::audio
