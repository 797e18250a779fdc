// quillmark-cli drives: one line per drive of the data engine.
#include <iostream>
#include <memory>

#include "cli/cli_command.h"
#include "cli/device_request.h"
#include "device/transport_choice.h"

namespace qmk::cli {
namespace {


int RunDrives(const TGlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("drives", "takes no arguments");
  auto device = std::make_unique<engine::TSCSIDevice>();
  device::TDataDeviceRequest request = DataDeviceRequest(options);
  request.driveLetter.clear();  // every drive is listed
  std::string error;
  if (!device::OpenDataDevice(*device, request, &error)) {
    std::cerr << "quillmark-cli drives: " << error << "\n";
    return kExitFailed;
  }
  for (int i = 0; i < device->GetDeviceCount(); ++i) {
    const engine::TDriveEntry* entry = device->GetDriveEntry(i);
    std::string description = entry->description;
    while (!description.empty() && description.back() == ' ') description.pop_back();
    const bool writer = device->SelectDevice(i) && device->IsWriter();
    std::cout << i << '\t' << static_cast<char>(entry->letter) << '\t' << description << '\t'
              << (writer ? "writer" : "reader") << '\n';
  }
  return kExitOk;
}

TCliCommandRegistrar registrar(TCliCommand{
    "drives",
    "drives                         one line per drive: index, letter, description, writer/reader",
    RunDrives});

}  // namespace
}  // namespace qmk::cli
