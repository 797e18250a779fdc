/*
 * Works out how many bytes an audio burn needs and finds a folder whose filesystem has that much
 * room. NeededWavBytes and NeededDiscBytes turn seconds into bytes at CD rates. FreeBytesAt asks
 * statvfs about the nearest existing folder, and LocalMountPoints reads the system's mount table
 * for candidate filesystems. ChooseWavFolder takes its free-space measure as a callback and tries
 * the current folder before any mount point. DeleteWavFiles removes WAV files from one folder but
 * spares listed ones.
 */
#include "audio/cd/wav_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/cd/track_list.h"

namespace qmk::audio {

namespace fs = std::filesystem;

uint64_t NeededWavBytes(double audioSeconds) {
  // 176400 bytes per second of 16-bit stereo at 44100 Hz; 60 seconds give 62 * 176400 = 10,936,800
  // bytes.
  return static_cast<uint64_t>(std::llround((audioSeconds + 2.0) * 176400.0));
}

uint64_t NeededDiscBytes(const std::vector<double>& trackSeconds, uint32_t pauseFrames) {
  return NeededDiscBytes(trackSeconds, std::vector<uint32_t>(trackSeconds.size(), pauseFrames));
}

uint64_t NeededDiscBytes(const std::vector<double>& trackSeconds, const std::vector<uint32_t>& pauseFrames) {
  uint64_t frames = kLeadFrames;
  for (size_t i = 0; i < trackSeconds.size(); ++i) {
    // Negative seconds count as 0 and a partial frame rounds up: 3.5 s gives ceil(262.5) = 263
    // frames, then raised to the 300-frame minimum.
    const auto trackFrames =
        static_cast<uint64_t>(std::ceil(std::max(trackSeconds[i], 0.0) * kFramesPerSecond));
    // A pause list shorter than the track list adds no pause for the tracks beyond its end.
    frames += std::max<uint64_t>(trackFrames, kMinTrackFrames) + (i < pauseFrames.size() ? pauseFrames[i] : 0);
  }
  return frames * kFrameBytes;
}

uint64_t FreeBytesAt(const std::string& path) {
  fs::path p = path.empty() ? fs::path(".") : fs::path(path);
  std::error_code ec;
  // Climbs to the nearest existing ancestor. The root is its own parent, which ends the loop; a
  // relative path can climb to empty, and then "." is asked.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  struct statvfs info {};
  if (statvfs(p.empty() ? "." : p.c_str(), &info) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::vector<std::string> LocalMountPoints() {
  static const char* const kSkipped[] = {
      "proc",   "sysfs", "devpts", "cgroup",    "cgroup2",  "securityfs", "debugfs",  "tracefs",
      "pstore", "bpf",   "mqueue", "hugetlbfs", "configfs", "fusectl",    "autofs",   "binfmt_misc",
      "nfs",    "nfs4",  "cifs",   "smb3",      "sshfs",    "fuse.sshfs", "devtmpfs", "efivarfs"};
  std::vector<std::string> points;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    // Pseudo and network filesystem types are never offered as fallback folders.
    if (std::find(std::begin(kSkipped), std::end(kSkipped), type) != std::end(kSkipped)) continue;
    // Octal escapes stand for blanks and the like in mount point names.
    std::string decoded;
    for (size_t i = 0; i < point.size(); ++i) {
      // An escape such as "\040" in "/mnt/my\040disk" becomes one character, giving "/mnt/my
      // disk".
      if (point[i] == '\\' && i + 3 < point.size() &&
          std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
        decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    // A path mounted more than once is listed only at its first place.
    if (std::find(points.begin(), points.end(), decoded) == points.end()) points.push_back(decoded);
  }
  return points;
}

TWavFolderChoice ChooseWavFolder(const std::string& current, uint64_t neededBytes,
                                 const std::vector<std::string>& mountPoints,
                                 const std::function<uint64_t(const std::string&)>& freeBytes) {
  TWavFolderChoice choice;
  const uint64_t wanted = neededBytes + kWavSpaceMargin;
  if (freeBytes(current) >= wanted) {
    choice.found = true;
    choice.folder = current;
    return choice;
  }
  for (const std::string& point : mountPoints) {
    if (freeBytes(point) < wanted) continue;
    const fs::path folder = fs::path(point) / kFallbackWavFolderName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Errors from creating the folder are ignored; a folder that already exists is accepted.
    if (!fs::is_directory(folder, ec)) continue;
    choice.found = true;
    choice.moved = true;
    choice.folder = folder.string() + "/";
    return choice;
  }
  // Nothing fits: found stays false and folder stays empty.
  return choice;
}

void DeleteWavFiles(const std::string& folder, const std::vector<std::string>& keep) {
  std::error_code ec;
  // Only the folder's own entries are seen, not subfolders; a listing error ends the loop quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext != ".wav") continue;
    bool kept = false;
    for (const std::string& k : keep) {
      std::error_code e2;
      // Compares the actual files, so another spelling of a kept path still matches; a keep path
      // that cannot be checked matches nothing.
      if (fs::equivalent(it->path(), k, e2)) kept = true;
    }
    if (!kept) fs::remove(it->path(), ec);
    // A failed remove must not end the loop, whose condition tests ec.
    ec.clear();
  }
}

}  // namespace qmk::audio
