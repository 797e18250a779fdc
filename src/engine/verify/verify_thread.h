// TVerifyDiscThread compares every file written in this session with its
// source: the bytes read back from the file's sectors against the source's,
// several files at once (file_compare.h). The header of the session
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
  std::thread thread_;
};

}  // namespace qmk::engine
