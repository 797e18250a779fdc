// TVerifyDiscThread compares every file written in this session with its
// source: the MD5 digest of the source against the digest of the same number
// of bytes read back from the file's sectors. The header of the session
// (everything before the file data that describes it) is compared byte for
// byte first, so a disc whose files are there but cannot be found fails too.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "engine/tree/image_builder.h"

namespace qmk::engine {

// Reads `count` sectors from `lba` into `buffer`; false when the drive fails.
using TSectorReader = std::function<bool(uint32_t lba, uint16_t count, uint8_t* buffer)>;
// One report per file (its file-table index) and a final one with -1.
using TVerifyReport = std::function<void(int32_t fileId, bool failed)>;

class TVerifyDiscThread {
 public:
  TVerifyDiscThread(TImageBuilder& builder, TSectorReader reader, TVerifyReport report);
  ~TVerifyDiscThread();
  void Start();
  void Join();
  // Runs the verify on the calling thread.
  void Execute();

 private:
  std::string SourceDigest(TFileEntry& e, bool& aborted);
  std::string DiscDigest(const TFileEntry& e, bool& aborted);
  // The image header as written (system area, volume descriptors, path
  // tables, directories, UDF structures) against the disc's sectors.
  bool HeaderMatches(bool& aborted);

  TImageBuilder& b_;
  TSectorReader reader_;
  TVerifyReport report_;
  std::thread thread_;
};

}  // namespace qmk::engine
