// TVerifyDiscThread compares every file written in this session with its
// source: the MD5 digest of the source against the digest of the same number
// of bytes read back from the file's sectors. The header of the session
// (everything before the file data that describes it) is compared byte for
// byte first, and the volume is then read the way a reader finds it, from
// its descriptors down through every directory, so a disc whose files are
// there but cannot be found fails too, naming the files concerned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/tree/image_builder.h"
#include "engine/verify/md5_stream.h"

namespace qmk::engine {

// Reads `count` sectors from `lba` into `buffer`; false when the drive fails.
using TSectorReader = std::function<bool(uint32_t lba, uint16_t count, uint8_t* buffer)>;
// One report per file (its file-table index) and a final one with -1.
using TVerifyReport = std::function<void(int32_t fileId, bool failed)>;
// What is wrong with the volume as a reader finds it, one text at a time,
// before the reports of the files.
using TVerifyProblemReport = std::function<void(const std::string& text)>;

class TVerifyDiscThread {
 public:
  TVerifyDiscThread(TImageBuilder& builder, TSectorReader reader, TVerifyReport report,
                    TVerifyProblemReport problem = nullptr);
  ~TVerifyDiscThread();
  void Start();
  void Join();
  // Runs the verify on the calling thread.
  void Execute();

 private:
  std::string DiscDigest(const TFileEntry& e, bool& aborted);
  // Sectors [lba, lba + count) of the file data (count at most 32), from the
  // last read when it holds them; null when the drive cannot read them.
  const uint8_t* DiscSectors(uint32_t lba, uint16_t count);
  // The image header as written (system area, volume descriptors, path
  // tables, directories, UDF structures) against the disc's sectors.
  bool HeaderMatches(bool& aborted);
  // On a disc grown in place: the copy of the first block at LBA 0, which
  // readers use, against the header written.
  bool CopyAtZeroMatches(const platform::TPageBuffer& header, bool& aborted);
  // The new volume read through its own descriptors and directories; the
  // indexes of the files it finds wrong.
  std::vector<int32_t> VolumeFailures();

  TImageBuilder& b_;
  TSectorReader reader_;
  TVerifyReport report_;
  TVerifyProblemReport problem_;
  // The header sectors as the disc returned them: the volume check reads
  // its descriptors and directories from here instead of the drive again.
  std::vector<uint8_t> discHeader_;
  // The disc side's digest and read buffer, reused for every file.
  TMD5Stream md5_;
  std::unique_ptr<uint8_t[]> buffer_;
  // The sectors the buffer holds, the end of the file data, and where reads
  // ahead resume after one failed.
  uint32_t windowStart_ = 0;
  uint32_t windowCount_ = 0;
  uint32_t dataEnd_ = 0;
  uint32_t readAloneUntil_ = 0;
  std::thread thread_;
};

}  // namespace qmk::engine
