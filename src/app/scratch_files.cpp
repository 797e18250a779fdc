/*
 * Keeps a record file in the temp folder listing WAV scratch files, then deletes them later.
 * RecordScratchWav appends one path per line. CleanScratchFiles first deletes each listed file
 * that passes its checks, then removes every entry of the folder that is not a directory,
 * including the record itself, and counts both kinds.
 */
#include "app/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "config/config_file.h"

namespace qmk::app {

namespace {

bool EndsWithWav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wav";
}

bool OwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

bool RecordScratchWav(const std::string& tempFolder, const std::string& wavPath) {
  // A newline would split the path into two records, so such a path is refused.
  if (wavPath.find('\n') != std::string::npos) return false;
  const std::string record = tempFolder + "/" + kScratchRecordName;
  // O_NOFOLLOW refuses a record that is a symlink, O_APPEND adds each line at the end, and a new
  // record is readable only by its owner.
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string line = wavPath + "\n";
  // A short write counts as failure.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

TScratchCleanup CleanScratchFiles(const std::string& tempFolder) {
  TScratchCleanup result;
  // A folder path of three characters or fewer, such as "/" or "/tm", is left alone, and the
  // counts stay zero.
  if (tempFolder.size() <= 3) return result;

  std::string record;
  if (config::ReadWholeFile(tempFolder + "/" + kScratchRecordName, record)) {
    std::istringstream lines(record);
    for (std::string path; std::getline(lines, path);) {
      // A listed path is deleted only if it is absolute, ends in ".wav" in any case ("A.WAV"
      // passes), and is a regular file, not a link, owned by the current user.
      if (path.empty() || path[0] != '/' || !EndsWithWav(path) || !OwnRegularFile(path)) continue;
      if (::unlink(path.c_str()) == 0) ++result.wavFilesDeleted;
    }
  }

  DIR* dir = ::opendir(tempFolder.c_str());
  if (!dir) return result;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = tempFolder + "/" + name;
    struct stat st {};
    // Symlinks are removed as links; their targets are never touched.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++result.tempFilesDeleted;
  }
  ::closedir(dir);
  return result;
}

}  // namespace qmk::app
