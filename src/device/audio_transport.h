// The audio engine's process-wide transport: the internal ASPI layer or an
// external ASPI library, chosen by InitializeASPI.
#pragma once

#include <cstdint>
#include <string>

#include "device/drive_claim.h"

namespace qmk::audio {

using device::TDriveIdentity;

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
std::string ASPITransportName();
// Path of the loaded external library, empty for the internal layer.
std::string ASPILibraryPath();

// What names a drive of the current transport for a TDriveClaim.
TDriveIdentity ASPIDriveIdentity(uint8_t adapter, uint8_t target, uint8_t lun);

// Every function here may be called from any thread.
// The entry points of the current transport (safe to call when none is set:
// support info 0, send command status 4).
uint32_t GetASPI32SupportInfo();
uint32_t SendASPI32Command(void* srb);

}  // namespace qmk::audio
