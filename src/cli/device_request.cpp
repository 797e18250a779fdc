/*
 * Copies the drive choice of the global options into a device request; internal transports come
 * first unless --external-first set the order to 2.
 */
#include "cli/device_request.h"

namespace qmk::cli {

device::TDataDeviceRequest DataDeviceRequest(const TGlobalOptions& options) {
  device::TDataDeviceRequest request;
  request.aspiLibrary = options.aspiLibrary;
  request.internalFirst = options.transportOrder != 2;
  request.driveLetter = options.driveLetter;
  request.logFile = options.logFile;
  return request;
}

}  // namespace qmk::cli
