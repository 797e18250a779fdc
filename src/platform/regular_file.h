// Opening a source for reading without ever blocking on what is not a plain
// file: a FIFO waits forever for a writer, a device may never end.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qmk::platform {

// Opens `path` read-only (close-on-exec, blocking reads) when it is a regular
// file, following symbolic links. Returns -1 otherwise, with errno set
// (EINVAL for a pipe, device or socket, EISDIR for a folder).
int OpenRegularFile(const std::string& path);

// Opens sources one after the other, keeping the folder of the last one
// open: sources come folder by folder, and each is then looked up by its own
// name instead of its whole path.
class TSourceOpener {
 public:
  TSourceOpener() = default;
  ~TSourceOpener();
  TSourceOpener(const TSourceOpener&) = delete;
  TSourceOpener& operator=(const TSourceOpener&) = delete;
  // Like OpenRegularFile, without the call that makes reads blocking again:
  // a regular file reads the same either way on local file systems. Read it
  // with ReadSource, which makes the reads blocking should a file system
  // answer "try again".
  int Open(const std::string& path);
  // Whether `path` is a regular file the process may read now, without
  // opening it; `st` describes it. False with errno set like Open.
  bool Probe(const std::string& path, struct stat& st);

 private:
  // The folder fd to open `path` in and the name to open there (the whole
  // path in the current folder when its folder cannot be opened).
  const char* Locate(const std::string& path, int& folderFd);

  std::string folderPath_;
  int folderFd_ = -1;
};

// read(2) of a source opened by TSourceOpener::Open; EINTR is retried.
ssize_t ReadSource(int fd, void* buffer, size_t length);

// True when `path` names a regular file (after symbolic links).
bool IsRegularFile(const std::string& path);

}  // namespace qmk::platform
