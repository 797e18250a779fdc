/*
 * Keeps one process-wide ASPI transport, either the internal layer or an external library, behind
 * a single shared mutex. InitializeASPI, ReinitializeASPI and FinalizeASPI take it exclusively and
 * replace the stored name, path and entry points. The entry points and getters take it shared, so
 * requests from many threads run together and a change of transport waits until the calls in
 * progress return. A send before any initialization fails with SS_ERR rather than crashing.
 */
#include "device/audio_transport.h"

#include <mutex>
#include <shared_mutex>

#include "device/aspi_library.h"
#include "device/internal_aspi.h"
#include "platform/program_folder.h"
#include "quillmark/aspi.h"

namespace qmk::audio {

namespace {

struct TAudioTransport {
  bool initialized = false;
  // The Internal flag of the last initialization, which ReinitializeASPI reuses.
  bool rememberedInternal = true;
  std::string name;
  std::string libraryPath;
  // The library that served last: where a later call without a path looks
  // first, as a system folder would be searched on other platforms.
  std::string lastLibraryPath;
  // Owns the dlopen handle; when it is the chosen transport, `supportInfo` and `sendCommand` point
  // into it.
  device::TAspiLibrary library;
  GetASPI32SupportInfoFn supportInfo = nullptr;
  SendASPI32CommandFn sendCommand = nullptr;
  // Requests share it; choosing or dropping the transport takes it alone, so
  // a burn's writer may re-initialize while another thread asks a drive.
  std::shared_mutex lock;
};

TAudioTransport& Transport() {
  // A function-local static, built on first use.
  static TAudioTransport transport;
  return transport;
}

bool UseInternalLayer(TAudioTransport& t) {
  // With no drive found, nothing in `t` changes and the caller goes on to other choices.
  if (device::InternalAspi().Scan() < 1) return false;
  t.name = kInternalTransportName;
  t.libraryPath.clear();
  t.supportInfo = &device::InternalGetASPI32SupportInfo;
  t.sendCommand = &device::InternalSendASPI32Command;
  t.initialized = true;
  return true;
}

// Loads the first library that opens: the given path, then the library that
// served last, then the default name beside the program, then the default
// name on the loader's search path.
void TryExternal(TAudioTransport& t, const char* libraryPath) {
  const std::string beside = platform::ExecutableFolder() + "/" + device::kDefaultAspiLibraryName;
  // Each Load unloads whatever was loaded before, so the short-circuit leaves only the first
  // library that opens mapped.
  const bool loaded = (libraryPath && t.library.Load(libraryPath)) ||
                      (!t.lastLibraryPath.empty() && t.library.Load(t.lastLibraryPath)) ||
                      t.library.Load(beside) || t.library.Load(device::kDefaultAspiLibraryName);
  if (!loaded) return;
  // The name is set even for a library lacking an entry point; `initialized` then stays false and
  // InitializeUnlocked falls back to the internal layer.
  t.name = kExternalTransportName;
  if (!t.library.Complete()) return;
  t.libraryPath = t.library.Path();
  t.lastLibraryPath = t.libraryPath;
  t.supportInfo = t.library.SupportInfo();
  t.sendCommand = t.library.SendCommand();
  t.initialized = true;
}

bool InitializeUnlocked(TAudioTransport& t, bool internal, const char* libraryPath) {
  // Order is internal (when asked), then external, then internal again. A transport already
  // initialized is kept unless Internal is asked, and the support call's result is discarded.
  if (internal) UseInternalLayer(t);
  if (!t.initialized) TryExternal(t, libraryPath);
  if (!t.initialized) UseInternalLayer(t);
  if (t.initialized && t.supportInfo) t.supportInfo();
  // Stored whether or not initialization succeeded.
  t.rememberedInternal = internal;
  return t.initialized;
}

}  // namespace

bool InitializeASPI(bool internal, const char* libraryPath) {
  TAudioTransport& t = Transport();
  std::unique_lock guard(t.lock);
  return InitializeUnlocked(t, internal, libraryPath);
}

bool ReinitializeASPI() {
  TAudioTransport& t = Transport();
  std::unique_lock guard(t.lock);
  // Releases only the current transport, internal state or library, before clearing its entries.
  if (t.name == kInternalTransportName) {
    t.initialized = false;
    device::InternalAspi().Reset();
  } else {
    t.library.Unload();
    t.initialized = false;
  }
  t.supportInfo = nullptr;
  t.sendCommand = nullptr;
  t.name.clear();
  t.libraryPath.clear();
  // With no path, TryExternal starts from `lastLibraryPath`; the result is ignored and true is
  // returned.
  InitializeUnlocked(t, t.rememberedInternal, nullptr);
  return true;
}

void FinalizeASPI() {
  TAudioTransport& t = Transport();
  std::unique_lock guard(t.lock);
  device::InternalAspi().Reset();
  t.library.Unload();
  // Cleared so that a later initialization without a path no longer tries the previous library.
  t.lastLibraryPath.clear();
  t.initialized = false;
  t.supportInfo = nullptr;
  t.sendCommand = nullptr;
  t.name.clear();
  t.libraryPath.clear();
}

bool ASPIInitialized() {
  TAudioTransport& t = Transport();
  std::shared_lock guard(t.lock);
  return t.initialized;
}
std::string ASPITransportName() {
  TAudioTransport& t = Transport();
  std::shared_lock guard(t.lock);
  return t.name;
}
std::string ASPILibraryPath() {
  TAudioTransport& t = Transport();
  std::shared_lock guard(t.lock);
  return t.libraryPath;
}

uint32_t GetASPI32SupportInfo() {
  TAudioTransport& t = Transport();
  std::shared_lock guard(t.lock);
  return t.supportInfo ? t.supportInfo() : 0;
}

uint32_t SendASPI32Command(void* srb) {
  TAudioTransport& t = Transport();
  // The shared lock is held for the whole library call, so a re-initialization cannot unload the
  // library underneath it.
  std::shared_lock guard(t.lock);
  if (!t.sendCommand) {
    if (srb) static_cast<SRB*>(srb)->SRB_Status = SS_ERR;
    return SS_ERR;
  }
  return t.sendCommand(srb);
}

}  // namespace qmk::audio

namespace qmk::audio {

TDriveIdentity ASPIDriveIdentity(uint8_t adapter, uint8_t target, uint8_t lun) {
  TAudioTransport& t = Transport();
  std::shared_lock guard(t.lock);
  TDriveIdentity identity;
  if (!t.initialized) return identity;
  if (t.name == kInternalTransportName) {
    // The internal layer serves the pass-through drives: claim the node.
    for (int i = 0; i < device::TInternalAspi::kDriveCount; ++i) {
      const device::TInternalAspiDrive& d = device::InternalAspi().Drive(i);
      if (d.valid && d.adapter == adapter && d.target == target && d.lun == lun) {
        // When several drives match, the last one in drive order names the node.
        identity.node = device::DriveNodePath(static_cast<char>('A' + d.letterIndex));
        identity.lockPath = device::DriveLockPathFor(identity.node);
      }
    }
    return identity;
  }
  identity.lockPath = t.library.DriveLockPath(adapter, target, lun);
  if (identity.lockPath.empty()) {
    // With no lock file from the library, one is derived from its path and address, for example
    // "<library path>-1.0.0".
    identity.lockPath = device::DriveLockPathFor(t.libraryPath + "-" + std::to_string(adapter) + "." +
                                                 std::to_string(target) + "." + std::to_string(lun));
  }
  return identity;
}

}  // namespace qmk::audio
