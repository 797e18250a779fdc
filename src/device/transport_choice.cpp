#include "device/transport_choice.h"

namespace qmk::device {

bool SelectFirstWriter(engine::TSCSIDevice& device) {
  for (int i = 0; i < device.GetDeviceCount(); ++i) {
    if (device.SelectDevice(i) && device.IsWriter()) return true;
  }
  return false;
}

TDataTransportChoice ChooseDataTransport(engine::TSCSIDevice& device, bool internalFirst,
                                         const std::string& externalLibrary, const std::string& logFile) {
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
    firstCount = device.GetDeviceCount();
    if (attempt(!firstExternal)) {
      choice.writerFound = true;
      choice.external = !firstExternal;
    } else if (device.GetDeviceCount() == 0 && firstCount > 0) {
      // Neither lists a writer: keep the drives the first choice found.
      device.InitializeDevices(firstExternal, firstExternal ? library : nullptr, log);
      choice.external = firstExternal;
    } else {
      choice.external = !firstExternal;
    }
  }
  // An internal scan that found nothing falls through to the library.
  const bool viaLibrary = choice.external || (device.TransportReady() && !device.PassThroughMode());
  choice.external = viaLibrary;
  if (viaLibrary) {
    choice.statusText = "External ASPI for DATA V." +
                        AspiLibraryVersion(library ? externalLibrary : std::string(kDefaultAspiLibraryName));
  } else {
    choice.statusText = "Internal ASPI for DATA";
  }
  return choice;
}

}  // namespace qmk::device
