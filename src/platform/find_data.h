// The find record of a file: what a directory listing reports about one entry.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmk::platform {

// File attribute bits as the program stores them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;

struct TFindData {
  uint32_t attributes = 0;
  // File times: 100-nanosecond intervals since 1601-01-01 UTC.
  int64_t creationTime = 0;
  int64_t lastAccessTime = 0;
  int64_t lastWriteTime = 0;
  uint32_t sizeHigh = 0;
  uint32_t sizeLow = 0;
  std::u16string longName;       // at most 260 characters
  std::u16string alternateName;  // 8.3 name, at most 14 characters

  uint64_t Size() const { return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow; }
  void SetSize(uint64_t size) {
    sizeHigh = static_cast<uint32_t>(size >> 32);
    sizeLow = static_cast<uint32_t>(size);
  }
  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
};

// Unix time (seconds, nanoseconds) to a file time and back.
int64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds = 0);
int64_t FileTimeToUnix(int64_t fileTime);
int64_t CurrentFileTime();

// Attribute bits for a Linux entry: folder, read-only when no write permission
// bit is set, hidden for names that begin with "."; a regular file without
// other bits is "archive", as freshly written files are elsewhere.
uint32_t AttributesFromMode(uint32_t mode, const std::string& name);

// Looks a path up like a find-first-file call (following symbolic links).
// The long name is the last path component. Nothing when it does not exist.
std::optional<TFindData> FindFile(const std::string& utf8Path);
// The same record from what the system said of `utf8Path` already.
TFindData FindDataFromStat(const struct stat& st, const std::string& utf8Path);

// Lists a folder: every entry except "." and "..", sorted by name so the
// order does not depend on the file system. Each entry's full path is
// returned beside its record.
struct TListedEntry {
  std::string path;
  TFindData data;
  bool regularFile = false;  // a plain file (not a pipe, device or socket)
  bool brokenLink = false;   // a symbolic link that leads nowhere (or in a circle)
};
bool ListFolder(const std::string& utf8Path, std::vector<TListedEntry>& out);

// The local time zone's offset from UTC at `unixTime`, in minutes east.
int LocalUtcOffsetMinutes(int64_t unixTime);

}  // namespace qmk::platform
