// The write operations of the data engine: saving the image file tree as an
// ISO image file, and (through a disc target) writing it to a drive. A
// common preparation builds the header and starts the cache thread; once
// the cache is primed the write thread takes the blocks one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/cache/block_cache.h"
#include "engine/cache/cache_thread.h"
#include "engine/tree/image_builder.h"

namespace qmk::engine {

// Where the blocks go: an image file here; disc targets implement the same.
class IWriteTarget {
 public:
  virtual ~IWriteTarget() = default;
  // Before the first block. False fails the write.
  virtual bool Open() = 0;
  // Writes `length` bytes of `data`; false fails the write.
  virtual bool Write(const uint8_t* data, uint32_t length) = 0;
  // After the last block (also after a failure); `failed` tells which.
  // False when closing failed, which fails the write.
  virtual bool Close(bool failed) = 0;
};

// Completion: WriteFailed.
using TWriteDoneFn = std::function<void(bool writeFailed)>;

class TWriteJob {
 public:
  enum class TMode { kDisc, kImageToDisc, kSave };

  TWriteJob(TImageBuilder& builder, TBlockCache& cache);
  ~TWriteJob();

  // Creates the image file (replacing an old one once the image is complete)
  // and starts the write. False with error code 3 when the file cannot be
  // created, or when the cache never primes.
  bool SaveImageFile(const std::u16string& path, uint32_t cacheBytes, TWriteDoneFn onDone);

  // Runs the preparation and starts the write thread with `target`.
  bool StartWrite(TMode mode, std::unique_ptr<IWriteTarget> target, uint32_t cacheBytes,
                  TWriteDoneFn onDone, std::string imagePath = {});

  // Waits for the threads of the last run to end.
  void Join();
  bool Running() const { return running_; }

  // The engine's error code (reset by reading when not 0) and its text.
  uint32_t TakeError();
  std::string ErrorText(uint32_t code) const;

  // Regions beside header and files (UDF file entries and closing anchor),
  // set from the layout by each run.
  TCacheRegions regions;

 private:
  void Execute();

  TImageBuilder& b_;
  TBlockCache& cache_;
  TMode mode_ = TMode::kSave;
  std::unique_ptr<IWriteTarget> target_;
  std::unique_ptr<TCacheThread> cacheThread_;
  std::thread writeThread_;
  TWriteDoneFn onDone_;
  std::u16string imagePath_;
  std::atomic<bool> running_{false};
};

// The UDF bridge's regions of a laid-out volume (none without the bridge).
TCacheRegions UdfRegions(const TImageBuilder& b);

// Engine error texts.
std::string EngineErrorText(uint32_t code, const std::u16string& readPath, const std::u16string& imagePath);

}  // namespace qmk::engine
