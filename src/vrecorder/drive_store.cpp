#include "vrecorder/drive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/program_folder.h"

namespace qmk::vrecorder {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStateFile = 1 << 20;

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::string DefaultStateFolder() {
  if (const char* dir = std::getenv("QMK_VRECORDER_DIR"); dir && *dir) return dir;
  return platform::ProgramFolder() + "/vrecorder";
}

TDriveStore::TDriveStore(std::string folder, int index) : folder_(std::move(folder)), index_(index) {}

TDriveStore::~TDriveStore() {
  if (dataFd_ >= 0) ::close(dataFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string TDriveStore::StatePath() const {
  return folder_ + "/drive" + std::to_string(index_) + ".state";
}
std::string TDriveStore::DataPath() const {
  return folder_ + "/drive" + std::to_string(index_) + ".img";
}

bool TDriveStore::Exists() const {
  struct stat st;
  return ::stat(StatePath().c_str(), &st) == 0;
}

bool TDriveStore::Lock(std::string* error) {
  if (lockFd_ < 0) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    std::string path = folder_ + "/drive" + std::to_string(index_) + ".lock";
    lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
      if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      if (error) *error = std::string("cannot lock the drive: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void TDriveStore::Unlock() {
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

bool TDriveStore::Load(TDriveState* state, const TDriveState& fresh, bool createIfMissing,
                       bool* changed, std::string* error) {
  *changed = false;
  struct stat st;
  if (::stat(StatePath().c_str(), &st) != 0) {
    if (!createIfMissing) {
      if (error) *error = "drive " + std::to_string(index_) + " does not exist";
      return false;
    }
    EraseData();
    if (!Save(fresh, error)) return false;
    *state = fresh;
    *changed = true;
    return true;
  }
  if (st.st_size > static_cast<off_t>(kMaxStateFile)) {
    if (error) *error = "state file too large: " + StatePath();
    return false;
  }
  int fd = ::open(StatePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot read " + StatePath();
    return false;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  text.resize(got);
  // Another process may have replaced the file; the text itself tells
  // (inode numbers and time stamps can repeat).
  if (haveText_ && text == lastText_) return true;
  TDriveState parsed;
  if (!ParseDriveState(text, &parsed)) {
    if (error) *error = "damaged state file: " + StatePath();
    return false;
  }
  *state = parsed;
  *changed = true;
  haveText_ = true;
  lastText_ = std::move(text);
  return true;
}

bool TDriveStore::Save(const TDriveState& state, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  std::string text = SerializeDriveState(state);
  std::string tmp = StatePath() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAll(fd, text.data(), text.size())) {
    if (fd >= 0) ::close(fd);
    if (error) *error = "cannot write " + tmp;
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), StatePath().c_str()) != 0) {
    if (error) *error = "cannot replace " + StatePath();
    return false;
  }
  haveText_ = true;
  lastText_ = std::move(text);
  return true;
}

size_t TDriveStore::SlotSize(const TDisc& disc) { return disc.IsCd() ? 2352 : 2048; }
int64_t TDriveStore::SlotBias(const TDisc& disc) { return disc.IsCd() ? 150 : 0; }

bool TDriveStore::OpenData() {
  if (dataFd_ >= 0) return true;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  dataFd_ = ::open(DataPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return dataFd_ >= 0;
}

bool TDriveStore::WriteSlots(const TDisc& disc, int64_t lba, size_t offsetInSlot,
                             const uint8_t* data, size_t bytesPerSlot, size_t count) {
  if (!OpenData()) return false;
  size_t slot = SlotSize(disc);
  if (offsetInSlot + bytesPerSlot > slot || lba + SlotBias(disc) < 0) return false;
  // Whole slots back to back go out in one call.
  bool contiguous = offsetInSlot == 0 && bytesPerSlot == slot;
  size_t rounds = contiguous ? 1 : count;
  for (size_t i = 0; i < rounds; ++i) {
    off_t at = static_cast<off_t>((lba + SlotBias(disc) + static_cast<int64_t>(i)) * static_cast<int64_t>(slot) +
                                  static_cast<int64_t>(offsetInSlot));
    const uint8_t* p = data + i * bytesPerSlot;
    size_t left = contiguous ? bytesPerSlot * count : bytesPerSlot;
    while (left > 0) {
      ssize_t w = ::pwrite(dataFd_, p, left, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      at += w;
      left -= static_cast<size_t>(w);
    }
  }
  return true;
}

bool TDriveStore::ReadSlots(const TDisc& disc, int64_t lba, size_t offsetInSlot, uint8_t* data,
                            size_t bytesPerSlot, size_t count) {
  if (!OpenData()) return false;
  size_t slot = SlotSize(disc);
  if (offsetInSlot + bytesPerSlot > slot || lba + SlotBias(disc) < 0) return false;
  bool contiguous = offsetInSlot == 0 && bytesPerSlot == slot;
  size_t rounds = contiguous ? 1 : count;
  for (size_t i = 0; i < rounds; ++i) {
    off_t at = static_cast<off_t>((lba + SlotBias(disc) + static_cast<int64_t>(i)) * static_cast<int64_t>(slot) +
                                  static_cast<int64_t>(offsetInSlot));
    uint8_t* p = data + i * bytesPerSlot;
    size_t left = contiguous ? bytesPerSlot * count : bytesPerSlot;
    while (left > 0) {
      ssize_t r = ::pread(dataFd_, p, left, at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) {
        std::memset(p, 0, left);  // beyond the end of the sparse file: never written
        break;
      }
      p += r;
      at += r;
      left -= static_cast<size_t>(r);
    }
  }
  return true;
}

bool TDriveStore::EraseData() {
  if (!OpenData()) return false;
  return ::ftruncate(dataFd_, 0) == 0;
}

std::vector<int> ListDrives(const std::string& folder) {
  std::vector<int> drives;
  for (int i = 0; i < kMaxDrives; ++i) {
    struct stat st;
    std::string path = folder + "/drive" + std::to_string(i) + ".state";
    if (::stat(path.c_str(), &st) == 0) drives.push_back(i);
  }
  return drives;
}

}  // namespace qmk::vrecorder
