#include "vrecorder/drive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/program_folder.h"
#include "platform/regular_file.h"

namespace qmk::vrecorder {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStateFile = 1 << 20;

// The mapped lock file: the save counter at 0, the sequence number of the
// live journal entry at 8 (0: none), then two journal slots, each a 32-bit
// length and the framed state text.
constexpr size_t kJournalLiveAt = 8;
constexpr size_t kJournalAt = 4096;
constexpr size_t kJournalSlot = 128 * 1024;
constexpr size_t kLockFileBytes = kJournalAt + 2 * kJournalSlot;

}  // namespace

std::string DefaultStateFolder() {
  if (const char* dir = std::getenv("QMK_VRECORDER_DIR"); dir && *dir) return dir;
  return platform::ProgramFolder() + "/vrecorder";
}

TDriveStore::TDriveStore(std::string folder, int index) : folder_(std::move(folder)), index_(index) {}

TDriveStore::~TDriveStore() {
  if (shared_) ::munmap(shared_, kLockFileBytes);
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
  return ::stat(StatePath().c_str(), &st) == 0 || ::stat(AlternatePath().c_str(), &st) == 0;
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
  if (!shared_) {
    // Under the lock, so that two processes never both size the file.
    struct stat st {};
    if (::fstat(lockFd_, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(kLockFileBytes) || ::ftruncate(lockFd_, kLockFileBytes) == 0)) {
      void* at = ::mmap(nullptr, kLockFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
      if (at != MAP_FAILED) shared_ = static_cast<uint8_t*>(at);
    }
  }
  return true;
}

uint64_t TDriveStore::SharedSaves() const {
  return shared_ ? __atomic_load_n(reinterpret_cast<uint64_t*>(shared_), __ATOMIC_ACQUIRE) : 0;
}

void TDriveStore::BumpSharedSaves() {
  // Never 0 after a save, so that 0 always means "no counter".
  if (shared_) {
    uint64_t next = SharedSaves() + 1;
    __atomic_store_n(reinterpret_cast<uint64_t*>(shared_), next == 0 ? 1 : next, __ATOMIC_RELEASE);
  }
}

bool TDriveStore::JournalLive() const {
  return shared_ && __atomic_load_n(reinterpret_cast<uint64_t*>(shared_ + kJournalLiveAt), __ATOMIC_ACQUIRE) != 0;
}

std::string TDriveStore::JournalText(int slot) const {
  if (!shared_) return {};
  const uint8_t* at = shared_ + kJournalAt + static_cast<size_t>(slot) * kJournalSlot;
  uint32_t length = 0;
  std::memcpy(&length, at, sizeof length);
  if (length == 0 || length > kJournalSlot - 8) return {};
  return std::string(reinterpret_cast<const char*>(at + 8), length);
}

void TDriveStore::ClearJournal() {
  if (!shared_ || !JournalLive()) return;
  for (int slot = 0; slot < 2; ++slot) std::memset(shared_ + kJournalAt + slot * kJournalSlot, 0, 8);
  __atomic_store_n(reinterpret_cast<uint64_t*>(shared_ + kJournalLiveAt), uint64_t{0}, __ATOMIC_RELEASE);
}

bool TDriveStore::TCopiesSeen::operator==(const TCopiesSeen& o) const {
  if (!valid || !o.valid || saves != o.saves) return false;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 5; ++i)
      if (stamp[c][i] != o.stamp[c][i]) return false;
  return true;
}

TDriveStore::TCopiesSeen TDriveStore::LookAtCopies() const {
  TCopiesSeen seen;
  seen.saves = SharedSaves();
  seen.valid = seen.saves != 0;
  const std::string paths[2] = {StatePath(), AlternatePath()};
  for (int c = 0; c < 2; ++c) {
    struct stat st {};
    if (::stat(paths[c].c_str(), &st) != 0) continue;
    seen.stamp[c][0] = 1;
    seen.stamp[c][1] = st.st_size;
    seen.stamp[c][2] = static_cast<int64_t>(st.st_ino);
    seen.stamp[c][3] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    seen.stamp[c][4] = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  }
  return seen;
}

void TDriveStore::Unlock() {
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

namespace {

// FNV-1a: enough to tell a torn or damaged copy from a whole one.
uint32_t Checksum(const std::string& text, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h ^= static_cast<uint8_t>(text[i]);
    h *= 16777619u;
  }
  return h;
}

struct TStateCopy {
  bool exists = false;
  bool valid = false;
  uint64_t seq = 0;
  std::string raw;   // the whole file
  std::string body;  // the serialized state between the framing lines
};

// A copy is "seq N\n" + state text + "crc XXXXXXXX\n".
TStateCopy ParseCopy(std::string raw) {
  TStateCopy copy;
  copy.exists = true;
  copy.raw = std::move(raw);
  const std::string& t = copy.raw;
  if (t.size() > kMaxStateFile || t.compare(0, 4, "seq ") != 0) return copy;
  size_t firstEnd = t.find('\n');
  if (firstEnd == std::string::npos || t.size() < 14 || t.back() != '\n') return copy;
  size_t crcAt = t.size() - 13;  // "crc " + 8 hex digits + "\n"
  if (crcAt <= firstEnd || t.compare(crcAt, 4, "crc ") != 0) return copy;
  char* end = nullptr;
  unsigned long stored = std::strtoul(t.c_str() + crcAt + 4, &end, 16);
  if (end != t.c_str() + t.size() - 1 || stored != Checksum(t, crcAt)) return copy;
  std::string seqText = t.substr(4, firstEnd - 4);
  if (seqText.empty() || seqText.size() > 19 || seqText.find_first_not_of("0123456789") != std::string::npos)
    return copy;
  copy.seq = std::strtoull(seqText.c_str(), nullptr, 10);
  copy.body = t.substr(firstEnd + 1, crcAt - firstEnd - 1);
  copy.valid = true;
  return copy;
}

TStateCopy ReadCopy(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string raw;
  char buf[8192];
  while (raw.size() <= kMaxStateFile) {
    ssize_t r = ::read(fd, buf, sizeof(buf));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    raw.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return ParseCopy(std::move(raw));
}

}  // namespace

std::string TDriveStore::AlternatePath() const { return StatePath() + ".alt"; }

bool TDriveStore::Load(TDriveState* state, const TDriveState& fresh, bool createIfMissing,
                       bool* changed, std::string* error) {
  *changed = false;
  damaged_ = false;
  // During a run of WRITEs the journal is newer than anything in the state
  // files, so only the shared counter tells whether another store moved on.
  if (haveText_ && seen_.valid && JournalLive() && SharedSaves() == seen_.saves) return true;
  TCopiesSeen now = LookAtCopies();
  if (haveText_ && now == seen_) return true;  // nothing changed since our last look
  seen_ = now;
  TStateCopy a = ReadCopy(StatePath());
  TStateCopy b = ReadCopy(AlternatePath());
  TStateCopy journal[2];
  if (JournalLive())
    for (int slot = 0; slot < 2; ++slot)
      if (std::string text = JournalText(slot); !text.empty()) journal[slot] = ParseCopy(std::move(text));
  if (!a.exists && !b.exists) {
    if (!createIfMissing) {
      if (error) *error = "drive " + std::to_string(index_) + " does not exist";
      return false;
    }
    EraseData();
    lastSeq_ = 0;
    if (!Save(fresh, error)) return false;
    *state = fresh;
    *changed = true;
    return true;
  }
  // The newest whole copy wins, journal entries included; a copy torn by a
  // crash leaves the one before it.
  std::vector<TStateCopy*> order;
  for (TStateCopy* copy : {&a, &b, &journal[0], &journal[1]})
    if (copy->valid) order.push_back(copy);
  std::stable_sort(order.begin(), order.end(), [](const TStateCopy* x, const TStateCopy* y) { return x->seq > y->seq; });
  for (TStateCopy* copy : order) {
    if (haveText_ && copy->raw == lastText_) return true;  // nothing changed since our last look
    TDriveState parsed;
    if (!ParseDriveState(copy->body, &parsed)) continue;
    *state = parsed;
    *changed = true;
    haveText_ = true;
    lastSeq_ = copy->seq;
    lastText_ = std::move(copy->raw);
    return true;
  }
  damaged_ = true;
  seen_ = {};
  if (error) *error = "damaged state file: " + StatePath();
  return false;
}

bool TDriveStore::Reset(const TDriveState& fresh, std::string* error) {
  std::error_code ec;
  fs::remove(StatePath(), ec);
  fs::remove(AlternatePath(), ec);
  haveText_ = false;
  damaged_ = false;
  seen_ = {};
  lastText_.clear();
  lastSeq_ = 0;
  ClearJournal();
  if (!EraseData()) {
    if (error) *error = "cannot reset " + DataPath();
    return false;
  }
  return Save(fresh, error);
}

bool TDriveStore::Save(const TDriveState& state, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Two copies written in turn, each in place: the previous state stays whole
  // on disk while the next one is written, without the cost of a rename.
  uint64_t seq = lastSeq_ + 1;
  std::string path = seq % 2 == 1 ? StatePath() : AlternatePath();
  std::string text = Frame(state, seq);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && platform::WriteFully(fd, text.data(), text.size(), 0);
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  haveText_ = true;
  lastSeq_ = seq;
  lastText_ = std::move(text);
  ClearJournal();
  BumpSharedSaves();
  seen_ = LookAtCopies();
  return true;
}

std::string TDriveStore::Frame(const TDriveState& state, uint64_t seq) const {
  std::string text = "seq " + std::to_string(seq) + "\n" + SerializeDriveState(state);
  char crc[16];
  std::snprintf(crc, sizeof(crc), "crc %08x\n", Checksum(text, text.size()));
  return text + crc;
}

bool TDriveStore::Publish(const TDriveState& state, std::string* error) {
  // The journal extends the state files: without them (a fresh drive) or
  // without a mapping, or for a state too large for a slot, save instead.
  if (!shared_ || !haveText_) return Save(state, error);
  uint64_t seq = lastSeq_ + 1;
  std::string text = Frame(state, seq);
  if (text.size() > kJournalSlot - 8) return Save(state, error);
  // The slot written is the older one: a copy torn by a crash here leaves
  // the previous entry (or the state files) whole.
  uint8_t* slot = shared_ + kJournalAt + (seq % 2) * kJournalSlot;
  const uint32_t length = static_cast<uint32_t>(text.size());
  std::memset(slot, 0, 8);
  std::memcpy(slot + 8, text.data(), text.size());
  std::memcpy(slot, &length, sizeof length);
  __atomic_store_n(reinterpret_cast<uint64_t*>(shared_ + kJournalLiveAt), seq, __ATOMIC_RELEASE);
  lastSeq_ = seq;
  lastText_ = std::move(text);
  BumpSharedSaves();
  seen_.saves = SharedSaves();  // the state files did not change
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
    if (!platform::WriteFully(dataFd_, data + i * bytesPerSlot, contiguous ? bytesPerSlot * count : bytesPerSlot, at))
      return false;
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
    if (TDriveStore(folder, i).Exists()) drives.push_back(i);
  }
  return drives;
}

}  // namespace qmk::vrecorder
