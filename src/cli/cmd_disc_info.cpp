// quillmark-cli disc-info: what the data engine knows about the disc in the
// selected drive.
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/cli_command.h"
#include "cli/device_request.h"
#include "device/medium_names.h"
#include "device/transport_choice.h"

namespace qmk::cli {
namespace {

std::string Megabytes(uint32_t blocks) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f MByte", static_cast<double>(blocks) * 2048.0 / 1048576.0);
  return text;
}

int RunDiscInfo(const TGlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("disc-info", "takes no arguments");
  auto device = std::make_unique<engine::TSCSIDevice>();
  const device::TDataDeviceRequest request = DataDeviceRequest(options);
  std::string error;
  if (!device::OpenDataDevice(*device, request, &error)) {
    std::cerr << "quillmark-cli disc-info: " << error << "\n";
    return kExitFailed;
  }
  const uint8_t medium = device->GetMediumType();
  if (medium == engine::kMediumNone) {
    std::cout << "medium: ???\nerasable: ???\nfree: ???\nused: ???\ntotal: ???\nsessions: ???\n";
    std::cerr << "quillmark-cli disc-info: no disc or an unrecognised disc in drive "
              << device->CurrentLetter() << "\n";
    return kExitFailed;
  }
  const bool erasable = device->IsMediumErasable();
  const uint32_t freeBlocks = device->GetFreeBlocks();
  const uint32_t total = device->GetDiscCapacity();
  // A drive that reports more free than total space shows nothing used rather than a wrapped count.
  const uint32_t used = total > freeBlocks ? total - freeBlocks : 0;
  std::cout << "medium: " << device::MediumName(medium) << "\n"
            << "erasable: " << (erasable ? "yes" : "no") << "\n"
            << "free: " << Megabytes(freeBlocks) << "\n"
            << "used: " << Megabytes(used) << "\n"
            << "total: " << Megabytes(total) << "\n"
            << "sessions: " << device->GetSessionCount() << "\n";
  return kExitOk;
}

TCliCommandRegistrar registrar(TCliCommand{
    "disc-info",
    "disc-info                      medium name, erasable, free/used/total MByte, sessions",
    RunDiscInfo});

}  // namespace
}  // namespace qmk::cli
