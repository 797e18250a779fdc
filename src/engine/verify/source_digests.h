// TSourceDigests takes the MD5 digests of the sources on a thread of its
// own while the verify reads the disc, so that each side keeps one core
// busy. The thread starts once per verify and walks the file table in the
// order the verify compares the files, at most kAhead files ahead of the one
// being compared. That is far enough to keep it busy while the verify walks
// the volume of a tree of small files, in a ring of about 2 MiB.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/tree/image_builder.h"
#include "engine/verify/md5_stream.h"
#include "platform/regular_file.h"

namespace qmk::engine {

// The entries a verify compares with their sources: files written from a
// source in this session (not folders, not files of an imported session).
bool IsVerifiedFile(const TFileEntry& e);

class TSourceDigests {
 public:
  // `ahead`: how many digests may wait to be taken.
  explicit TSourceDigests(TImageBuilder& builder, size_t ahead = kAhead);
  // Stops the reader (it is between two reads at most) and waits for it.
  ~TSourceDigests();
  TSourceDigests(const TSourceDigests&) = delete;
  TSourceDigests& operator=(const TSourceDigests&) = delete;

  void Start();
  // The source digest of the next file IsVerifiedFile selects, in table
  // order: 32 hexadecimal digits, or "-" for a source that cannot be read
  // whole (and for an empty file). Waits until the reader has it; false
  // when the verify was aborted first.
  bool Next(std::string& digest);

  static constexpr size_t kAhead = 65536;
  static constexpr size_t kBatch = 16;

 private:
  void Run();
  // The digest of one source; empty when the verify is aborted meanwhile.
  std::string Digest(TFileEntry& e);

  TImageBuilder& b_;
  const size_t ahead_;
  TMD5Stream md5_;
  std::unique_ptr<uint8_t[]> buffer_;
  // Sources come folder by folder: each folder is looked up once.
  platform::TSourceOpener opener_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a digest was made, or the reader ended
  std::condition_variable room_;   // a digest was taken, or the reader is to stop
  // Digest n sits at n % kAhead until taken: 32 hexadecimal digits, or "-".
  struct TSlot {
    char text[32];
    uint8_t length;
  };
  std::vector<TSlot> ring_;
  size_t made_ = 0;
  size_t taken_ = 0;
  size_t wakeAt_ = 0;        // the taker waits until this many are made
  bool takerWaits_ = false;
  bool readerWaits_ = false;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qmk::engine
