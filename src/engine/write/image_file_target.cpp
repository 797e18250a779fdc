#include "engine/write/image_file_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/regular_file.h"

namespace qmk::engine {

TImageFileTarget::TImageFileTarget(std::string path) : path_(std::move(path)) {}

TImageFileTarget::~TImageFileTarget() { Close(true); }

namespace {

// The mode bits a newly created file gets from the process's umask.
mode_t CreationMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool TImageFileTarget::Create() {
  // A fresh name no one else can have planted (a symbolic link or a file
  // of another user in a shared folder would otherwise be written through).
  tempPath_ = path_ + ".part.XXXXXX";
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    return false;
  }
  // mkostemp creates the file for its owner only; the image gets the mode
  // any other new file would get.
  fchmod(fd_, CreationMode());
  return true;
}

bool TImageFileTarget::Write(const uint8_t* data, uint32_t length) {
  return platform::WriteFully(fd_, data, length);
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
