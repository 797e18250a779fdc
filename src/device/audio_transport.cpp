#include "device/audio_transport.h"

#include "device/aspi_library.h"
#include "device/internal_aspi.h"
#include "platform/program_folder.h"
#include "quillmark/aspi.h"

namespace qmk::audio {

namespace {

struct TAudioTransport {
  bool initialized = false;
  bool rememberedInternal = true;
  std::string name;
  std::string libraryPath;
  // The library that served last: where a later call without a path looks
  // first, as a system folder would be searched on other platforms.
  std::string lastLibraryPath;
  device::TAspiLibrary library;
  GetASPI32SupportInfoFn supportInfo = nullptr;
  SendASPI32CommandFn sendCommand = nullptr;
};

TAudioTransport& Transport() {
  static TAudioTransport transport;
  return transport;
}

bool UseInternalLayer(TAudioTransport& t) {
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
  const bool loaded = (libraryPath && t.library.Load(libraryPath)) ||
                      (!t.lastLibraryPath.empty() && t.library.Load(t.lastLibraryPath)) ||
                      t.library.Load(beside) || t.library.Load(device::kDefaultAspiLibraryName);
  if (!loaded) return;
  t.name = kExternalTransportName;
  if (!t.library.Complete()) return;
  t.libraryPath = t.library.Path();
  t.lastLibraryPath = t.libraryPath;
  t.supportInfo = t.library.SupportInfo();
  t.sendCommand = t.library.SendCommand();
  t.initialized = true;
}

}  // namespace

bool InitializeASPI(bool internal, const char* libraryPath) {
  TAudioTransport& t = Transport();
  if (internal) UseInternalLayer(t);
  if (!t.initialized) TryExternal(t, libraryPath);
  if (!t.initialized) UseInternalLayer(t);
  if (t.initialized && t.supportInfo) t.supportInfo();
  t.rememberedInternal = internal;
  return t.initialized;
}

bool ReinitializeASPI() {
  TAudioTransport& t = Transport();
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
  InitializeASPI(t.rememberedInternal, nullptr);
  return true;
}

void FinalizeASPI() {
  TAudioTransport& t = Transport();
  device::InternalAspi().Reset();
  t.library.Unload();
  t.lastLibraryPath.clear();
  t.initialized = false;
  t.supportInfo = nullptr;
  t.sendCommand = nullptr;
  t.name.clear();
  t.libraryPath.clear();
}

bool ASPIInitialized() {
  return Transport().initialized;
}
const std::string& ASPITransportName() {
  return Transport().name;
}
const std::string& ASPILibraryPath() {
  return Transport().libraryPath;
}

uint32_t GetASPI32SupportInfo() {
  const TAudioTransport& t = Transport();
  return t.supportInfo ? t.supportInfo() : 0;
}

uint32_t SendASPI32Command(void* srb) {
  const TAudioTransport& t = Transport();
  if (!t.sendCommand) {
    if (srb) static_cast<SRB*>(srb)->SRB_Status = SS_ERR;
    return SS_ERR;
  }
  return t.sendCommand(srb);
}

}  // namespace qmk::audio
