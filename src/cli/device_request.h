// The drive a command asks for, from the global options.
#pragma once

#include "cli/cli_command.h"
#include "device/transport_choice.h"

namespace qmk::cli {

device::TDataDeviceRequest DataDeviceRequest(const TGlobalOptions& options);

}  // namespace qmk::cli
