// quillmark-cli drives: one line per drive of the data engine.
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_host.h"

namespace qmk::cli {
namespace {

// Lists the drives tab-separated: index, letter, description and writer or reader.
int RunDrives(const TGlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("drives", "takes no arguments");
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  TGlobalOptions every = options;
  every.driveLetter.clear();  // every drive is listed
  if (!OpenSession(every, settings, session, "drives")) return kExitFailed;
  for (const jobs::TDriveInfo& drive : session.Drives()) {
    std::cout << drive.index << '\t' << drive.letter << '\t' << drive.description << '\t'
              << (drive.writer ? "writer" : "reader") << '\n';
  }
  // An access problem is reported on stderr, but the exit code stays OK with whatever drives were
  // listed.
  if (!session.AccessProblem().empty()) std::cerr << "quillmark-cli drives: " << session.AccessProblem() << "\n";
  return kExitOk;
}

TCliCommandRegistrar registrar(TCliCommand{
    "drives", "drives                         one line per drive: index, letter, description, writer/reader",
    RunDrives});

}  // namespace
}  // namespace qmk::cli
