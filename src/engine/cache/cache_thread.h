// TCacheThread streams the volume into 64 KiB blocks: the image header, the
// boot image, the UDF file entry area, then every source file in file-table
// order and the closing UDF anchor (compilation mode), or the bytes of an
// existing image file (image-file mode).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/cache/block_cache.h"
#include "engine/tree/image_builder.h"
#include "platform/regular_file.h"

namespace qmk::engine {

// Extra regions the volume carries between the header and the file data.
// The generator writes `sectors` sectors starting at region sector `first`.
// With an anchor writer the volume's last sector (the last sector of the
// last block) receives the closing UDF anchor.
struct TCacheRegions {
  uint32_t udfEntrySectors = 0;
  std::function<void(uint32_t first, uint32_t sectors, uint8_t* out)> generateUdfEntries;
  std::function<void(uint8_t* sector)> writeUdfAnchor;
};

class TCacheThread {
 public:
  enum class TMode { kCompilation, kImageFile };

  TCacheThread(TImageBuilder& builder, TBlockCache& cache, TMode mode, std::string imagePath = {},
               TCacheRegions regions = {});
  ~TCacheThread();

  // Starts the producer; the cache must have been Reset for this run.
  void Start();
  void Join();
  bool IsPrimed() const { return cache_.primed; }

 private:
  void Execute();
  void RunImageFile();
  void RunCompilation();
  // Ends the run after an abort: finished, blocks freed.
  void EndAborted();
  // A source that cannot be opened or read whole: the job ends with its name.
  // Ends the stream with `errorCode` (kErrorOpeningFile or
  // kErrorSourceShrunk), naming `path`.
  void FailSource(std::u16string_view path, uint32_t errorCode = kErrorOpeningFile);
  // Queues the block being filled with `length` bytes and starts a new one.
  bool QueueCurrent(uint32_t length, uint32_t fileIndex);
  bool BackPressure(uint32_t limit);
  // Streams one source (boot image or file) of `size` bytes into whole
  // sectors; false when the run ended (open failure or abort).
  bool StreamSource(std::u16string_view path, uint64_t size, uint32_t index, uint32_t limit);
  // Queues the block being filled as the volume's last, with the closing
  // UDF anchor when the volume has one.
  void FinishStream();

  TImageBuilder& b_;
  TBlockCache& cache_;
  TMode mode_;
  platform::TSourceOpener sources_;
  std::string imagePath_;
  TCacheRegions regions_;
  std::thread thread_;

  TBlockBuffer block_;
  uint32_t fill_ = 0;
  uint32_t lastIndex_ = 0;  // file index of the last source streamed
};

}  // namespace qmk::engine
