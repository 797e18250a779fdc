// Writes the stream into an ISO image file. The image is written beside its
// final name and renamed into place when complete, so a failed or aborted
// save never leaves a truncated image under the name the user chose.
#pragma once

#include <string>

#include "engine/write/write_job.h"

namespace qmk::engine {

// Removes "<image>.part.XXXXXX" files beside `imagePath` that a killed build
// of that image left: plain files of this user, older than a few seconds,
// that no running build holds locked.
void RemoveStalePartFiles(const std::string& imagePath);

class TImageFileTarget : public IWriteTarget {
 public:
  explicit TImageFileTarget(std::string path);
  ~TImageFileTarget() override;

  // Creates the temporary file; false when it cannot be created.
  bool Create();
  bool Open() override { return fd_ >= 0; }
  bool Write(const uint8_t* data, uint32_t length) override;
  bool Close(bool failed) override;

 private:
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
};

// Why the image file open as `fd` cannot be burned as an ISO volume (no
// volume descriptor at sector 16, or a volume larger than the file); empty
// when it can.
std::string IsoImageProblem(int fd);

}  // namespace qmk::engine
