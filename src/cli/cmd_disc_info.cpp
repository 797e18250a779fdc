// quillmark-cli disc-info: what the data engine knows about the disc in the
// selected drive.
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "localization/renderings.h"

namespace qmk::cli {
namespace {

// Converts a block count into megabytes as text, passing "," and "." to the shared rendering.
std::string Megabytes(uint32_t blocks) { return localization::BlocksInMegabytes(blocks, {",", "."}); }

int RunDiscInfo(const TGlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("disc-info", "takes no arguments");
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(options, settings, session, "disc-info")) return kExitFailed;
  const jobs::TDiscState disc = session.QueryDisc();
  if (!disc.ready || disc.mediumType == 0) {
    std::cout << "medium: ???\nerasable: ???\nfree: ???\nused: ???\ntotal: ???\nsessions: ???\n";
    std::cerr << "quillmark-cli disc-info: no disc or an unrecognised disc in drive " << session.Letter() << "\n";
    return kExitFailed;
  }
  // A drive that reports more free than total space shows nothing used rather than a wrapped count.
  const uint32_t used = disc.capacityBlocks > disc.freeBlocks ? disc.capacityBlocks - disc.freeBlocks : 0;
  std::cout << "medium: " << disc.mediumName << "\n"
            << "erasable: " << (disc.erasable ? "yes" : "no") << "\n"
            << "free: " << Megabytes(disc.freeBlocks) << "\n"
            << "used: " << Megabytes(used) << "\n"
            << "total: " << Megabytes(disc.capacityBlocks) << "\n"
            << "sessions: " << disc.sessions << "\n";
  // This line appears only when the disc reports an open last session; otherwise the six lines
  // above are the whole output.
  if (disc.unfinishedSession)
    std::cout << "unfinished session: the last session was left open by a burn that did not finish\n";
  return kExitOk;
}

TCliCommandRegistrar registrar(TCliCommand{
    "disc-info", "disc-info                      medium name, erasable, free/used/total MByte, sessions", RunDiscInfo});

}  // namespace
}  // namespace qmk::cli
