// quillmark-cli copy --from LETTER --to LETTER [--copies N] [--verify] [--speed X]
// Copies a data disc or an audio CD: directly from one drive to another, or
// with the same letter twice through a temporary image in one drive.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "jobs/copy_job.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// Accepts a letter alone or followed by ':', in either case, and stores it uppercase. "e:" gives
// "E". "1", "ee" and "e\" are rejected.
bool Letter(const std::string& text, std::string& letter) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  // Only ASCII a to z is uppercased; other characters are left for the range check below.
  const char c = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
  if (c < 'A' || c > 'Z') return false;
  letter = std::string(1, c);
  return true;
}

int RunCopy(const TGlobalOptions& global, const std::vector<std::string>& args) {
  std::string from, to;
  jobs::TCopyParams params;
  params.askConfirmations = false;
  // --verify is the only flag. Every other argument must be one of the four value options,
  // followed by its value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--verify") {
      params.verify = true;
      continue;
    }
    if (a != "--from" && a != "--to" && a != "--copies" && a != "--speed") return UsageError("copy", "unknown argument " + a);
    if (i + 1 >= args.size()) return UsageError("copy", a + " needs a value");
    // The value is consumed before the checks, so each of the four options reads exactly one
    // argument.
    const std::string& v = args[++i];
    if (a == "--from" && !Letter(v, from)) return UsageError("copy", "--from needs a drive letter");
    if (a == "--to" && !Letter(v, to)) return UsageError("copy", "--to needs a drive letter");
    if (a == "--copies") {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // end must reach the terminator; only whole counts from 1 to 99 pass.
      if (v.empty() || *end != '\0' || n < 1 || n > 99) return UsageError("copy", "--copies needs 1-99");
      params.copies = static_cast<int>(n);
    }
    if (a == "--speed") {
      char* end = nullptr;
      const double speed = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || speed < 0 || speed > 100) return UsageError("copy", "--speed needs a factor");
      params.speedFactor = speed;
    }
  }
  // Both letters are required, even when they are the same drive.
  if (from.empty() || to.empty()) return UsageError("copy", "give --from LETTER and --to LETTER");
  const config::TSettings settings = LoadSettings();
  // The global options are copied, so each session opens its own letter and the caller's options
  // stay unchanged.
  TGlobalOptions sourceOptions = global;
  sourceOptions.driveLetter = from;
  jobs::TDriveSession source;
  if (!OpenSession(sourceOptions, settings, source, "copy")) return kExitFailed;
  jobs::TDriveSession target;
  // With the same letter twice, no second session is opened and the job gets a null target.
  const bool twoDrives = from != to;
  if (twoDrives) {
    TGlobalOptions targetOptions = global;
    targetOptions.driveLetter = to;
    if (!OpenSession(targetOptions, settings, target, "copy")) return kExitFailed;
  }
  TTerminalHost host(stdout);
  const jobs::TJobResult result =
      RunJob(global, jobs::MakeCopyJob(source, twoDrives ? &target : nullptr, params), host, settings);
  if (result.success) return kExitOk;
  std::cerr << "quillmark-cli copy: "
            << platform::TerminalSafeText(result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed")
                                                                   : result.errorText)
            << "\n";
  return kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "copy", "copy --from LETTER --to LETTER [--copies N] [--verify] [--speed X]   copy a data disc or an audio CD",
    RunCopy}};

}  // namespace

}  // namespace qmk::cli
