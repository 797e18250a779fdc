#include "engine/write/image_file_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qmk::engine {

TImageFileTarget::TImageFileTarget(std::string path) : path_(std::move(path)) {}

TImageFileTarget::~TImageFileTarget() { Close(true); }

bool TImageFileTarget::Create() {
  tempPath_ = path_ + ".part";
  fd_ = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool TImageFileTarget::Write(const uint8_t* data, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    ssize_t w = write(fd_, data + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<uint32_t>(w);
  }
  return true;
}

bool TImageFileTarget::Close(bool failed) {
  if (fd_ < 0) return false;
  bool ok = close(fd_) == 0 && !failed;
  fd_ = -1;
  if (ok && std::rename(tempPath_.c_str(), path_.c_str()) == 0) return true;
  unlink(tempPath_.c_str());
  return false;
}

}  // namespace qmk::engine
