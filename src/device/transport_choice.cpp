/*
 * Chooses the transport the data engine scans with and the drive it selects. ChooseDataTransport
 * scans with the preferred transport, then the other, and keeps the first that lists a writer.
 * OpenDataDevice runs that choice, then selects a drive by letter, keeps the writer already
 * selected, or takes the first drive.
 */
#include "device/transport_choice.h"

#include <cctype>

namespace qmk::device {

bool SelectFirstWriter(engine::TSCSIDevice& device) {
  for (int i = 0; i < device.GetDeviceCount(); ++i) {
    // Drives that cannot be selected are skipped.
    if (device.SelectDevice(i) && device.IsWriter()) return true;
  }
  return false;
}

TDataTransportChoice ChooseDataTransport(engine::TSCSIDevice& device, bool internalFirst,
                                         const std::string& externalLibrary,
                                         const std::string& logFile) {
  const char* library = externalLibrary.empty() ? nullptr : externalLibrary.c_str();
  const char* log = logFile.empty() ? nullptr : logFile.c_str();
  auto attempt = [&](bool external) {
    device.InitializeDevices(external, external ? library : nullptr, log);
    return SelectFirstWriter(device);
  };
  TDataTransportChoice choice;
  const bool firstExternal = !internalFirst;
  int firstCount = 0;
  if (attempt(firstExternal)) {
    choice.writerFound = true;
    choice.external = firstExternal;
  } else {
    // The first scan's drive count decides below whether to go back to it.
    firstCount = device.GetDeviceCount();
    if (attempt(!firstExternal)) {
      choice.writerFound = true;
      choice.external = !firstExternal;
    } else if (device.GetDeviceCount() == 0 && firstCount > 0) {
      // Neither lists a writer: keep the drives the first choice found.
      device.InitializeDevices(firstExternal, firstExternal ? library : nullptr, log);
      choice.external = firstExternal;
    } else {
      // Otherwise the second scan stands, even without a writer: either it listed drives or
      // neither scan did.
      choice.external = !firstExternal;
    }
  }
  // An internal scan that found nothing falls through to the library.
  const bool viaLibrary = choice.external || (device.TransportReady() && !device.PassThroughMode());
  choice.external = viaLibrary;
  if (viaLibrary) {
    // The version is read from the library actually used: the given one, or
    // kDefaultAspiLibraryName when none was given.
    choice.statusText =
        "External ASPI for DATA V." +
        AspiLibraryVersion(library ? externalLibrary : std::string(kDefaultAspiLibraryName));
  } else {
    choice.statusText = "Internal ASPI for DATA";
  }
  return choice;
}

std::string NoDriveText(const engine::TSCSIDevice& device) {
  // A drive the system has but will not open is not "no drive".
  if (device.DriveOpenFailure().empty()) return "No drive found";
  // E.g. a failure "Permission denied" with advice gives "The drive exists but cannot be opened
  // (Permission denied). " followed by the advice.
  const std::string text = "The drive exists but cannot be opened (" + device.DriveOpenFailure() + ")";
  return device.DriveOpenAdvice().empty() ? text : text + ". " + device.DriveOpenAdvice();
}

bool OpenDataDevice(engine::TSCSIDevice& device, const TDataDeviceRequest& request,
                    std::string* error) {
  // The bundled path replaces only an empty option; a given path is passed on unchanged.
  const std::string library =
      request.aspiLibrary.empty() ? BundledAspiLibraryPath() : request.aspiLibrary;
  const TDataTransportChoice choice =
      ChooseDataTransport(device, request.internalFirst, library, request.logFile);
  if (device.GetDeviceCount() == 0) {
    if (error) *error = NoDriveText(device);
    return false;
  }
  if (!request.driveLetter.empty()) {
    // Only the first character counts and case is ignored, so "e:" selects drive E.
    const char letter =
        static_cast<char>(std::toupper(static_cast<unsigned char>(request.driveLetter[0])));
    for (int i = 0; i < device.GetDeviceCount(); ++i) {
      if (device.GetDriveEntry(i)->letter == static_cast<uint8_t>(letter)) {
        device.SelectDeviceByLetter(letter);
        return true;
      }
    }
    if (error) *error = std::string("No drive with the letter ") + letter;
    return false;
  }
  // A writer found by the scan is still selected and is kept; otherwise the first listed drive is
  // taken.
  if (!choice.writerFound || device.SelectedIndex() < 0) device.SelectDevice(0);
  return true;
}

}  // namespace qmk::device
