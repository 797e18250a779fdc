// TSourceDigests takes the MD5 digests of the sources on a thread of its
// own while the verify reads the disc, so that each side keeps one core
// busy. The thread starts once per verify and walks the file table in the
// order the verify compares the files, at most kAhead files ahead of the one
// being compared: the digests waiting to be taken stay few.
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

namespace qmk::engine {

// The entries a verify compares with their sources: files written from a
// source in this session (not folders, not files of an imported session).
bool IsVerifiedFile(const TFileEntry& e);

class TSourceDigests {
 public:
  explicit TSourceDigests(TImageBuilder& builder);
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

  static constexpr size_t kAhead = 256;
  static constexpr size_t kBatch = 16;

 private:
  void Run();
  // The digest of one source; empty when the verify is aborted meanwhile.
  std::string Digest(TFileEntry& e);

  TImageBuilder& b_;
  TMD5Stream md5_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a digest was made, or the reader ended
  std::condition_variable room_;   // a digest was taken, or the reader is to stop
  std::vector<std::string> ring_;  // digest n sits at n % kAhead until taken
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
