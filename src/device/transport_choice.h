// Which transport the data engine uses: the internal pass-through or the
// external ASPI library, in the order the configuration prefers, keeping the
// first that lists a writer.
#pragma once

#include <string>

#include "device/scsi_device.h"

namespace qmk::device {

struct TDataTransportChoice {
  bool writerFound = false;
  bool external = false;
  // "Internal ASPI for DATA" or "External ASPI for DATA V." and the version.
  std::string statusText;
};

// `externalLibrary` empty means the default library name; `logFile` empty
// means no command log.
TDataTransportChoice ChooseDataTransport(engine::TSCSIDevice& device, bool internalFirst,
                                         const std::string& externalLibrary,
                                         const std::string& logFile);

// Selects each drive in turn until one is a writer; true when one is (it
// stays selected).
bool SelectFirstWriter(engine::TSCSIDevice& device);

// Why a scan listed no drive: "No drive found", or the drive node that
// exists but could not be opened and the system's reason.
std::string NoDriveText(const engine::TSCSIDevice& device);

// What a script asks for: the global options of the command-line tool.
struct TDataDeviceRequest {
  std::string aspiLibrary;  // empty: the bundled plugin beside the program, when present
  bool internalFirst = true;
  std::string driveLetter;  // empty: the first writer, else the first drive
  std::string logFile;
};

// Scans with ChooseDataTransport and selects the requested drive. False with
// a message when no drive is listed or the letter is not among them.
bool OpenDataDevice(engine::TSCSIDevice& device, const TDataDeviceRequest& request,
                    std::string* error);

}  // namespace qmk::device
