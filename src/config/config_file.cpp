#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "platform/program_folder.h"
#include "platform/regular_file.h"

namespace qmk::config {

std::string ConfigFilePath() { return platform::ProgramFolder() + "/" + kConfigFileName; }

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
  // Without O_NONBLOCK opening a FIFO waits for a writer that never comes;
  // what is not a regular file is refused before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    errno = EFBIG;
    return false;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      errno = EFBIG;
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  bytes = std::move(data);
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = platform::WriteFully(fd, bytes.data(), bytes.size());
  if (ok && ::fchmod(fd, 0644) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

namespace {

std::function<void(const std::string&)>& DamageReporter() {
  static std::function<void(const std::string&)> reporter = [](const std::string& text) {
    std::cerr << text << "\n";
  };
  return reporter;
}

}  // namespace

TConfigLoadResult LoadConfigFile(const std::string& path, TConfigTable& table, const TReadRetry& retry) {
  TConfigLoadResult result;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    result.firstRun = true;
  } else {
    std::string bytes;
    bool read = false;
    for (int attempt = 0; attempt < retry.attempts && !read; ++attempt) {
      read = ReadWholeFile(path, bytes, kMaxConfigBytes);
      // Not a regular file, or far too large: no retry makes it readable.
      if (read || attempt + 1 >= retry.attempts || errno == EINVAL || errno == EFBIG) break;
      if (retry.onPause) retry.onPause();
      std::this_thread::sleep_for(std::chrono::milliseconds(retry.pauseMs));
    }
    bool damaged = !read;
    TConfigTable readable;
    const bool anyKeys = read && readable.LoadReadable(bytes, damaged);
    if (damaged || !anyKeys) {
      result.damaged = true;
      result.firstRun = !anyKeys;
      const std::string bad = path + kBadCopySuffix;
      result.keptBadCopy = ::rename(path.c_str(), bad.c_str()) == 0;
      DamageReporter()(
          "The configuration file " + path + " is damaged" +
          (result.keptBadCopy ? "; it was saved as " + bad : std::string()) +
          (anyKeys ? "; every key that could be read is kept" : "; defaults are used"));
      // The keys still readable are written back at once, so the next save
      // does not lose them.
      if (anyKeys) SaveConfigFile(path, readable);
    }
    if (anyKeys) table = std::move(readable);
  }
  if (result.firstRun) {
    table.Clear();
    SaveConfigFile(path, table);
  }
  return result;
}

bool ReadConfigTable(const std::string& path, TConfigTable& table) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kMaxConfigBytes)) {
    // A missing file is simply no settings yet; a pipe, a device or a file
    // far larger than any configuration is a damaged one.
    if (errno == EINVAL || errno == EFBIG) DamageReporter()("The configuration file " + path + " is damaged; defaults are used");
    return false;
  }
  bool damaged = false;
  const bool anyKeys = table.LoadReadable(bytes, damaged);
  if (damaged || !anyKeys) {
    DamageReporter()("The configuration file " + path + " is damaged" +
                     (anyKeys ? "; the keys that could be read are used" : "; defaults are used"));
  }
  return anyKeys;
}

void SetConfigDamageReporter(std::function<void(const std::string& text)> reporter) {
  DamageReporter() = std::move(reporter);
}

bool SaveConfigFile(const std::string& path, const TConfigTable& table) {
  return WriteFileAtomically(path, table.Save());
}

}  // namespace qmk::config
