#include "engine/write/image_file_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qmk::engine {

TImageFileTarget::TImageFileTarget(std::string path) : path_(std::move(path)) {}

TImageFileTarget::~TImageFileTarget() { Close(true); }

namespace {

// The image goes out in writes of at most 32 KiB. Larger writes make the
// page cache take its pages in larger contiguous runs, which on a virtual
// machine are the free memory its host has most likely taken back: every
// page then costs a host fault. Measured on such a machine, builds of a
// 1.6 GB tree took 0.7-0.9 s this way against 1.1-1.6 s with 64 KiB writes.
constexpr uint32_t kWritePiece = 32 * 1024;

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
  uint32_t done = 0;
  while (done < length) {
    ssize_t w = write(fd_, data + done, std::min<uint32_t>(kWritePiece, length - done));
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
