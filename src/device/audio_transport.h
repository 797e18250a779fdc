// The audio engine's process-wide transport: the internal ASPI layer or an
// external ASPI library, chosen by InitializeASPI.
#pragma once

#include <cstdint>
#include <string>

namespace qmk::audio {

constexpr const char* kInternalTransportName = "KWASPI32";
constexpr const char* kExternalTransportName = "WNASPI32.DLL";

// Internal: try the internal layer first. `libraryPath` may be null.
bool InitializeASPI(bool internal, const char* libraryPath);
// Drops the current transport and initializes again with the remembered
// Internal flag and no library path. Always true.
bool ReinitializeASPI();

// Drops the transport and frees the library (at program end).
void FinalizeASPI();

bool ASPIInitialized();
const std::string& ASPITransportName();
// Path of the loaded external library, empty for the internal layer.
const std::string& ASPILibraryPath();

// The entry points of the current transport (safe to call when none is set:
// support info 0, send command status 4).
uint32_t GetASPI32SupportInfo();
uint32_t SendASPI32Command(void* srb);

}  // namespace qmk::audio
