#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qmk::platform {

int OpenRegularFile(const std::string& path) { return OpenRegularFileAt(AT_FDCWD, path.c_str()); }

int OpenRegularFileAt(int folderFd, const char* name) {
  // O_NONBLOCK only for the open itself: a FIFO then opens at once and is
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
  // The status flags were set by the open above: none but O_NONBLOCK is on.
  fcntl(fd, F_SETFL, 0);
  return fd;
}

TSourceOpener::~TSourceOpener() {
  if (folderFd_ >= 0) close(folderFd_);
}

int TSourceOpener::Open(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return OpenRegularFile(path);
  const std::string_view folder(path.data(), slash);
  if (folder != folderPath_) {
    if (folderFd_ >= 0) close(folderFd_);
    folderPath_.assign(folder);
    folderFd_ = open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folderFd_ < 0) return OpenRegularFile(path);
  return OpenRegularFileAt(folderFd_, path.c_str() + slash + 1);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qmk::platform
