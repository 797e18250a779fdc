#include "device/aspi_library.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/program_files.h"

namespace qmk::device {

namespace {
#pragma pack(push, 1)
struct TAspiAbortRequest {
  uint8_t cmd;
  uint8_t status;
  uint8_t haId;
  uint8_t flags;
  uint32_t reserved;
  void* toAbort;
};
#pragma pack(pop)

// One completion event per thread, made on first use and kept: a burn sends
// tens of thousands of commands. A signal that came after its command was
// already seen complete is drained before the next command.
struct TThreadEvent {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~TThreadEvent() {
    if (fd >= 0) close(fd);
  }
};

int CompletionEvent() {
  thread_local TThreadEvent event;
  if (event.fd >= 0) {
    uint64_t count = 0;
    while (read(event.fd, &count, sizeof count) == sizeof count) {
    }
  }
  return event.fd;
}
}  // namespace

bool TAspiLibrary::Load(const std::string& path) {
  Unload();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  handle_ = handle;
  path_ = path;
  supportInfo_ = reinterpret_cast<GetASPI32SupportInfoFn>(dlsym(handle, "GetASPI32SupportInfo"));
  sendCommand_ = reinterpret_cast<SendASPI32CommandFn>(dlsym(handle, "SendASPI32Command"));
  lockPath_ = reinterpret_cast<GetASPI32DriveLockPathFn>(dlsym(handle, ASPI_DRIVE_LOCK_PATH_ENTRY));
  return true;
}

void TAspiLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
  supportInfo_ = nullptr;
  sendCommand_ = nullptr;
  lockPath_ = nullptr;
}

std::string TAspiLibrary::DriveLockPath(uint8_t adapter, uint8_t target, uint8_t lun) const {
  char path[4096] = {};
  if (!lockPath_ || lockPath_(adapter, target, lun, path, sizeof path) != 1) return {};
  path[sizeof path - 1] = 0;
  return path;
}

uint32_t SendAspiAndWait(SendASPI32CommandFn send, SRB& srb, uint32_t limitMs) {
  if (!send) {
    srb.SRB_Status = SS_ERR;
    return SS_ERR;
  }
  const int fd = CompletionEvent();
  AspiSetEventFd(&srb, fd);
  const uint32_t sent = send(&srb);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool signalled = false;
  auto pending = [&] { return __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE) == SS_PENDING; };
  // The event ends the wait; a status still "pending" after it is the
  // library's answer (an immediate command that runs on in the drive).
  while (!signalled && pending() && std::chrono::steady_clock::now() < deadline) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        uint64_t count = 0;
        signalled = read(fd, &count, sizeof count) == sizeof count;
      }
    } else {
      usleep(1000);
    }
  }
  if (!signalled && pending()) {
    // Still running after the time limit: ask the library to drop it.
    TAspiAbortRequest abort{};
    abort.cmd = SC_ABORT_SRB;
    abort.haId = srb.SRB_HaId;
    abort.toAbort = &srb;
    send(&abort);
  }
  AspiSetEventFd(&srb, -1);
  return sent;
}

std::string BundledAspiLibraryPath() { return platform::VirtualRecorderLibrary(); }

std::string AspiLibraryVersion(const std::string& path) {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::canonical(path, ec);
  if (ec) file = path;
  const std::string name = file.filename().string();
  const auto at = name.find(".so.");
  if (at == std::string::npos || at + 4 >= name.size()) return "0.0.0.0";
  return name.substr(at + 4);
}

}  // namespace qmk::device
