// mkiso: builds an ISO image file from paths or a project.
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "cli/compilation_source.h"
#include "cli/image_options.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

// Builds an image file with no drive. It parses the image options, the output file, and the paths
// or a project, loads the compilation, and runs a data job that writes to the file.
int RunMkiso(const TGlobalOptions& global, const std::vector<std::string>& args) {
  jobs::TImageOverrides options = DefaultImageOverrides();
  std::string output;
  std::vector<std::string> paths;
  std::string project;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    int used = ParseImageOption(args, i, options, error);
    if (used < 0) return UsageError("mkiso", error);
    if (used > 0) {
      // Steps back by one so the continue's ++i lands after the last argument ParseImageOption
      // used.
      i += static_cast<size_t>(used) - 1;
      continue;
    }
    if (a == "--project") {
      if (i + 1 >= args.size()) return UsageError("mkiso", "--project needs a file name");
      project = args[++i];
    } else if (a == "-o" || a == "--output") {
      if (i + 1 >= args.size()) return UsageError("mkiso", a + " needs a file name");
      output = args[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return UsageError("mkiso", "unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (output.empty()) return UsageError("mkiso", "no output file (-o OUT.iso)");
  if (paths.empty() && project.empty()) return UsageError("mkiso", "nothing to add");
  if (!paths.empty() && !project.empty()) return UsageError("mkiso", "give either PATHs or --project");

  // Log lines of the adding rules go to standard error.
  TCliCompilation source([](const std::string& line) { std::cerr << platform::TerminalSafeText(line) << "\n"; });
  if (!source.Load(paths, project)) return kExitFailed;
  // The file and folder totals are read from the tree before the job is built, for the summary
  // line.
  const compilation::TTotals totals = source.Tree().Totals();

  const config::TSettings settings = LoadSettings();
  jobs::TDataJobParams params = source.DataJobParams(options);
  params.imageFile = output;
  // The job's own lines would mix with what scripts read from the tool.
  TTerminalHost host(nullptr);
  // A null session makes the data job write only the image file named in params.imageFile.
  const jobs::TJobResult result = RunJob(global, jobs::MakeDataJob(nullptr, std::move(params)), host, settings);
  if (!result.success) {
    // An abort with no text reports "Aborted by user"; otherwise the job's error text is printed.
    std::cerr << platform::TerminalSafeText(result.aborted && result.errorText.empty() ? "Aborted by user"
                                                                                    : result.errorText)
              << "\n";
    return kExitFailed;
  }
  // --quiet leaves only the exit code. Otherwise one summary line gives sectors, files and
  // folders.
  if (!global.quiet) {
    std::cout << output << ": " << result.sectors << " sectors, " << totals.files << " files, " << totals.folders
              << " folders\n";
  }
  return kExitOk;
}

TCliCommandRegistrar registrar(
    {"mkiso",
     "mkiso -o OUT.iso [--volume-id TEXT] [--no-joliet] [--iso9660-1999] "
     "[--udf] [--no-rock-ridge] [--rock-ridge backup|share] [--follow-links] [--boot IMG] [--cache MB] "
     "(PATH... | --project FILE.qmk)",
     RunMkiso});

}  // namespace
}  // namespace qmk::cli
