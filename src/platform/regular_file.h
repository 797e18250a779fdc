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

// Writes all `length` bytes of `data` to `fd`: at `offset`, or at the file
// position when `offset` is negative. Retries after a signal; false with
// errno set when a write fails or writes nothing.
//
// Large blocks go out in pieces of at most 32 KiB. Larger writes make the
// page cache take its pages in larger contiguous runs, which on a virtual
// machine are the free memory its host has most likely taken back: every
// page then costs a host fault. Measured on such a machine, image builds of
// a 1.6 GB tree took 0.7-0.9 s this way against 1.1-1.6 s with 64 KiB writes.
bool WriteFully(int fd, const void* data, size_t length, off_t offset = -1);

}  // namespace qmk::platform
