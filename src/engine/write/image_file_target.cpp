#include "engine/write/image_file_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string IsoImageProblem(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "The image is not a regular file";
  const uint64_t fileSectors = (static_cast<uint64_t>(st.st_size) + 2047) / 2048;
  // The volume descriptor set starts at sector 16 and ends with a terminator;
  // the primary descriptor gives the volume's size.
  uint8_t sector[2048];
  uint64_t volumeSectors = 0;
  bool terminated = false;
  for (uint32_t s = 16; s < 64 && !terminated; ++s) {
    if (pread(fd, sector, sizeof sector, static_cast<off_t>(s) * 2048) != static_cast<ssize_t>(sizeof sector)) break;
    // A UDF-only image begins its volume recognition sequence here instead.
    if (s == 16 && sector[0] == 0 && std::memcmp(sector + 1, "BEA01", 5) == 0) return {};
    // (An enhanced descriptor of ISO 9660:1999 has version 2.)
    if (std::memcmp(sector + 1, "CD001", 5) != 0) break;
    if (sector[0] == 1) volumeSectors = static_cast<uint32_t>(sector[80] | sector[81] << 8 | sector[82] << 16) |
                                        static_cast<uint32_t>(sector[83]) << 24;
    terminated = sector[0] == 255;
  }
  if (volumeSectors == 0 || !terminated) return "The file is not an ISO 9660 image: it has no volume descriptors at sector 16";
  if (volumeSectors > fileSectors) {
    return "The image is truncated: its volume has " + std::to_string(volumeSectors) + " sectors, the file holds " +
           std::to_string(fileSectors);
  }
  return {};
}

}  // namespace qmk::engine
