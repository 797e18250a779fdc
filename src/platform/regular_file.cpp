#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qmk::platform {

namespace {

// Opens `name` in the folder open as `folderFd` (AT_FDCWD: the current
// folder) without blocking, and checks that it is a regular file; -1 with
// errno set otherwise. O_NONBLOCK stays on.
int OpenChecked(int folderFd, const char* name) {
  // O_NONBLOCK for the open itself: a FIFO then opens at once and is
  // refused by its type below.
  int fd = openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    errno = folder ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path) {
  const int fd = OpenChecked(AT_FDCWD, path.c_str());
  // The status flags were set by the open above: none but O_NONBLOCK is on.
  if (fd >= 0) fcntl(fd, F_SETFL, 0);
  return fd;
}

TSourceOpener::~TSourceOpener() {
  if (folderFd_ >= 0) close(folderFd_);
}

const char* TSourceOpener::Locate(const std::string& path, int& folderFd) {
  folderFd = AT_FDCWD;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path.c_str();
  const std::string_view folder(path.data(), slash);
  if (folder != folderPath_) {
    if (folderFd_ >= 0) close(folderFd_);
    folderPath_.assign(folder);
    folderFd_ = open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folderFd_ < 0) return path.c_str();
  folderFd = folderFd_;
  return path.c_str() + slash + 1;
}

int TSourceOpener::Open(const std::string& path) {
  int folderFd;
  const char* name = Locate(path, folderFd);
  return OpenChecked(folderFd, name);
}

ssize_t ReadSource(int fd, void* buffer, size_t length) {
  for (;;) {
    const ssize_t got = read(fd, buffer, length);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && fcntl(fd, F_SETFL, 0) == 0) continue;
    return got;
  }
}

bool WriteFully(int fd, const void* data, size_t length, off_t offset) {
  constexpr size_t kPiece = 32 * 1024;
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const size_t piece = std::min(kPiece, length);
    const ssize_t w = offset < 0 ? write(fd, p, piece) : pwrite(fd, p, piece, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    length -= static_cast<size_t>(w);
    if (offset >= 0) offset += w;
  }
  return true;
}

bool TSourceOpener::Probe(const std::string& path, struct stat& st) {
  int folderFd;
  const char* name = Locate(path, folderFd);
  // Looking a FIFO up never blocks; the kernel checks read permission for
  // the effective user as an open would.
  if (fstatat(folderFd, name, &st, 0) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // The owner's read bit decides for the owner, ACL or not; anyone else is
  // asked of the kernel.
  static const uid_t self = geteuid();
  if (st.st_uid == self && (st.st_mode & S_IRUSR)) return true;
  return faccessat(folderFd, name, R_OK, AT_EACCESS) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qmk::platform
