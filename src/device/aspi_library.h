// An external ASPI library loaded at run time, and the completion wait of
// its requests (an eventfd stored in the request's event field).
#pragma once

#include <cstdint>
#include <string>

#include "platform/program_files.h"
#include "quillmark/aspi.h"

namespace qmk::device {

// File name looked up through the loader's search path when no path is given.
constexpr const char* kDefaultAspiLibraryName = "wnaspi32.so";
// The virtual recorder plugin shipped with the programs.
constexpr const char* kBundledAspiLibraryName = platform::kVirtualRecorderLibraryName;

class TAspiLibrary {
 public:
  TAspiLibrary() = default;
  TAspiLibrary(const TAspiLibrary&) = delete;
  TAspiLibrary& operator=(const TAspiLibrary&) = delete;
  // Keeps the library mapped: entry points handed out stay valid for the run.
  ~TAspiLibrary() = default;

  // dlopen(path); true when the library loaded (its entries may still be missing).
  bool Load(const std::string& path);
  // Drops the library (dlclose) and forgets its entries.
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  // Both entries present.
  bool Complete() const { return supportInfo_ != nullptr && sendCommand_ != nullptr; }
  GetASPI32SupportInfoFn SupportInfo() const { return supportInfo_; }
  SendASPI32CommandFn SendCommand() const { return sendCommand_; }
  const std::string& Path() const { return path_; }
  // The library's own lock file of a drive, or empty when it names none.
  std::string DriveLockPath(uint8_t adapter, uint8_t target, uint8_t lun) const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  GetASPI32SupportInfoFn supportInfo_ = nullptr;
  SendASPI32CommandFn sendCommand_ = nullptr;
  GetASPI32DriveLockPathFn lockPath_ = nullptr;
};

// Sends a request with a fresh eventfd in its event field and waits up to `limitMs` for it to finish. A request still
// pending then is aborted through the library before the event is closed.
// Both engines send through here. Returns what the library's call returned.
uint32_t SendAspiAndWait(SendASPI32CommandFn send, SRB& srb, uint32_t limitMs);

// The bundled plugin of the running program (QMK_VRECORDER_LIBRARY, beside the
// executable or in the installed lib folder), or empty when it is not there.
std::string BundledAspiLibraryPath();

// "1.2.3" from a library file name such as libfoo.so.1.2.3 (symbolic links
// followed); "0.0.0.0" when the name carries no version.
std::string AspiLibraryVersion(const std::string& path);

}  // namespace qmk::device
