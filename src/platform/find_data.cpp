/*
 * Builds find records from stat results: attributes from the mode bits, file times moved from the
 * Unix epoch to 100-nanosecond units since 1601, and the size split into two 32-bit halves.
 * FindFile, FindDataFromStat and ListFolder all go through FromStat, naming the record after the
 * last path component.
 */
#include "platform/find_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "platform/text_codec.h"

namespace qmk::platform {

namespace {
constexpr int64_t kEpochDelta = 116444736000000000LL;  // 1601 to 1970 in 100 ns

std::string LastComponent(const std::string& path) {
  // Trailing slashes are skipped before the last slash is searched for: "/a/b/" gives "b", and a
  // path without a slash is returned whole.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t pos = path.rfind('/', end - 1);
  return pos == std::string::npos ? path.substr(0, end) : path.substr(pos + 1, end - pos - 1);
}

TFindData FromStat(const struct stat& st, const std::string& name) {
  TFindData d;
  d.attributes = AttributesFromMode(st.st_mode, name);
  // st_ctim is the last status change, the nearest thing to a creation time that stat offers.
  d.creationTime = UnixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  d.lastAccessTime = UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  d.lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Folders keep size 0.
  if (!S_ISDIR(st.st_mode)) d.SetSize(static_cast<uint64_t>(st.st_size));
  d.longName = Utf8ToUtf16(name);
  return d;
}
}  // namespace

int64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  return seconds * 10000000LL + nanoseconds / 100 + kEpochDelta;
}

int64_t FileTimeToUnix(int64_t fileTime) {
  int64_t t = fileTime - kEpochDelta;
  // Divides rounding toward negative infinity, so a file time one unit before 1970 gives -1, not
  // 0.
  return t >= 0 ? t / 10000000LL : -((-t + 9999999) / 10000000LL);
}

int64_t CurrentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToFileTime(ts.tv_sec, ts.tv_nsec);
}

uint32_t AttributesFromMode(uint32_t mode, const std::string& name) {
  uint32_t attr = 0;
  if (S_ISDIR(mode)) attr |= kAttrDirectory;
  if ((mode & 0222) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  // Only an entry that is writable, not hidden and not a folder ends here: mode 0644 named "a.txt"
  // gives kAttrArchive, while ".bashrc" gives kAttrHidden alone.
  if (attr == 0) attr = kAttrArchive;
  return attr;
}

std::optional<TFindData> FindFile(const std::string& utf8Path) {
  struct stat st;
  if (utf8Path.empty() || stat(utf8Path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st, LastComponent(utf8Path));
}

TFindData FindDataFromStat(const struct stat& st, const std::string& utf8Path) {
  return FromStat(st, LastComponent(utf8Path));
}

bool ListFolder(const std::string& utf8Path, std::vector<TListedEntry>& out) {
  DIR* dir = opendir(utf8Path.c_str());
  if (!dir) return false;
  std::string base = utf8Path;
  if (base.empty() || base.back() != '/') base += '/';
  std::vector<TListedEntry> entries;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = base + name;
    // Looked up in the open folder: one path component instead of the
    // whole path for each entry.
    struct stat st;
    // The second lookup, which does not follow links, keeps a link with a missing target in the
    // list as a link; an entry that fails both lookups is skipped.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 &&
        fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    entries.push_back({full, FromStat(st, name), S_ISREG(st.st_mode), S_ISLNK(st.st_mode)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const TListedEntry& a, const TListedEntry& b) { return a.path < b.path; });
  // Entries are appended to `out`, which is not cleared first.
  for (auto& e : entries) out.push_back(std::move(e));
  return true;
}

int LocalUtcOffsetMinutes(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm local;
  localtime_r(&t, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace qmk::platform
