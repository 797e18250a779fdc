// burn, burn-iso and erase: the data disc jobs without windows.
#include <cstdlib>
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "cli/compilation_source.h"
#include "cli/image_options.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

// std::strtod leaves end at the first character it could not read. "8x" stops at 'x' and is
// rejected. An empty text leaves end on the terminator, so it is rejected explicitly. A NaN fails
// speed >= 0.
bool ParseSpeed(const std::string& text, double& speed) {
  char* end = nullptr;
  speed = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && speed >= 0 && speed <= 100;
}

// The job's end as the tool reports it: the reason on stderr, exit 1.
int Finish(const jobs::TJobResult& result) {
  // Output is written only on failure; a successful job leaves stderr empty.
  if (result.success) return kExitOk;
  const std::string text = result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed")
                                                    : result.errorText;
  std::cerr << platform::TerminalSafeText(text) << "\n";
  return kExitFailed;
}

// Parses the options, opens the drive, loads the paths or the project into a compilation, and runs
// a data job built from it.
int RunBurn(const TGlobalOptions& global, const std::vector<std::string>& args) {
  jobs::TImageOverrides options = DefaultImageOverrides();
  bool verify = false, finalize = false, eject = false, overburn = false;
  int importSession = 0;
  double speed = 0;
  std::vector<std::string> paths;
  std::string project;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    // ParseImageOption returns a negative value on a bad image option, 0 when the argument is not
    // an image option, and otherwise how many arguments it used.
    int used = ParseImageOption(args, i, options, error);
    if (used < 0) return UsageError("burn", error);
    if (used > 0) {
      // Subtracts one because the loop's ++i steps over the last used argument. For "--volume-id
      // X", used is 2, so i grows by 1 here and by 1 in the loop.
      i += static_cast<size_t>(used) - 1;
    } else if (a == "--verify") {
      verify = true;
    } else if (a == "--finalize") {
      finalize = true;
    } else if (a == "--eject") {
      eject = true;
    } else if (a == "--overburn") {
      overburn = true;
    } else if (a == "--test-write") {
      options.testWrite = true;
    } else if (a == "--project") {
      if (i + 1 >= args.size()) return UsageError("burn", "--project needs a file name");
      project = args[++i];
    } else if (a == "--import-session" || a == "--speed") {
      // Both options take the next argument, so its presence is checked once for either.
      if (i + 1 >= args.size()) return UsageError("burn", a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--speed") {
        if (!ParseSpeed(v, speed)) return UsageError("burn", "--speed needs a factor such as 8 or 0 (maximum)");
      } else {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        // end must reach the terminator, so "3a" fails; only whole numbers from 0 to 255 pass.
        if (v.empty() || *end != '\0' || n < 0 || n > 255) return UsageError("burn", "--import-session needs 0-255");
        // 0 asks for the disc's last session.
        importSession = n == 0 ? -1 : static_cast<int>(n);
      }
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("burn", "unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  // Exactly one source is allowed: either paths or a project.
  if (paths.empty() && project.empty()) return UsageError("burn", "nothing to burn");
  if (!paths.empty() && !project.empty()) return UsageError("burn", "give either PATHs or --project");

  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "burn")) return kExitFailed;
  TTerminalHost host(stdout);
  // The compilation's log lines go through the same terminal host the job writes to.
  TCliCompilation source([&](const std::string& line) { host.LogLine(line); });
  if (!source.Load(paths, project)) return kExitFailed;

  // finalize and speed go into the overrides before DataJobParams copies them into the job
  // parameters.
  options.finalize = finalize;
  options.speedFactor = speed;
  jobs::TDataJobParams params = source.DataJobParams(options);
  params.importSession = importSession;
  params.overburn = overburn;
  params.verify = verify;
  params.eject = eject;
  // This job takes the session by address; the image-only mkiso passes nullptr there.
  return Finish(RunJob(global, jobs::MakeDataJob(&session, std::move(params)), host, settings));
}

// Takes one positional image file and an optional speed; a second positional argument is an error.
int RunBurnIso(const TGlobalOptions& global, const std::vector<std::string>& args) {
  std::string image;
  double speed = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--speed") {
      // The value is checked before i moves past it; a missing or bad factor is one error.
      if (i + 1 >= args.size() || !ParseSpeed(args[i + 1], speed)) return UsageError("burn-iso", "--speed needs a factor");
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("burn-iso", "unknown option " + args[i]);
    } else if (image.empty()) {
      image = args[i];
    } else {
      return UsageError("burn-iso", "one image at a time");
    }
  }
  if (image.empty()) return UsageError("burn-iso", "no image file");
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "burn-iso")) return kExitFailed;
  TTerminalHost host(stdout);
  jobs::TBurnImageParams params;
  params.imageFile = image;
  params.speedFactor = speed;
  params.askConfirmation = false;
  params.eject = false;
  return Finish(RunJob(global, jobs::MakeBurnImageJob(session, std::move(params)), host, settings));
}

// Only --full is accepted; without it the erase is quick.
int RunErase(const TGlobalOptions& global, const std::vector<std::string>& args) {
  bool full = false;
  for (const auto& a : args) {
    if (a == "--full") {
      full = true;
    } else {
      return UsageError("erase", "unknown argument " + a);
    }
  }
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "erase")) return kExitFailed;
  TTerminalHost host(stdout);
  jobs::TEraseParams params;
  // quick is the inverse of --full.
  params.quick = !full;
  params.askConfirmation = false;
  params.eject = false;
  return Finish(RunJob(global, jobs::MakeEraseJob(session, params), host, settings));
}

// Pairs the command name with its usage line and handler.
TCliCommandRegistrar burnCommand({"burn",
                                  "burn [IMAGE OPTIONS] [--verify] [--finalize] [--import-session N] [--speed X] "
                                  "[--eject] [--overburn] [--test-write] (PATH... | --project FILE.qmk)",
                                  RunBurn});
TCliCommandRegistrar burnIsoCommand({"burn-iso", "burn-iso IMAGE.iso [--speed X]", RunBurnIso});
TCliCommandRegistrar eraseCommand({"erase", "erase [--full]", RunErase});

}  // namespace
}  // namespace qmk::cli
