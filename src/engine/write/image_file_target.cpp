#include "engine/write/image_file_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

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

constexpr std::string_view kPartInfix = ".part.";
// mkostemp's six characters.
constexpr size_t kPartSuffixLength = 6;
// A part file this young may belong to a build that has created it and not
// yet locked it.
constexpr time_t kStaleAfterSeconds = 10;

bool IsTempNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void RemoveStalePartFiles(const std::string& imagePath) {
  const size_t slash = imagePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : imagePath.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? imagePath : imagePath.substr(slash + 1)) + std::string(kPartInfix);
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kPartSuffixLength || name.substr(0, prefix.size()) != prefix) continue;
    bool ours = true;
    for (char c : name.substr(prefix.size())) ours = ours && IsTempNameCharacter(c);
    if (!ours) continue;
    // Only a plain file of this user that no running build holds (each
    // keeps a lock on its part file until it is renamed or removed).
    const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= kStaleAfterSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the same file under that name, then gone.
      struct stat named {};
      if (fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
          named.st_ino == st.st_ino)
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

bool TImageFileTarget::Create() {
  // What builds of this image that were killed left behind.
  RemoveStalePartFiles(path_);
  // A fresh name no one else can have planted (a symbolic link or a file
  // of another user in a shared folder would otherwise be written through).
  tempPath_ = path_ + std::string(kPartInfix) + "XXXXXX";
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    return false;
  }
  // Held until the part file is renamed or removed: another build that finds
  // it knows it is in use.
  flock(fd_, LOCK_EX | LOCK_NB);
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
  // The lock ends with the descriptor; the part file was written to a
  // moment ago, so no other build takes it for stale before the rename.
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
