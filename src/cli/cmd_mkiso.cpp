// mkiso: builds an ISO image file from paths or a project.
#include <atomic>
#include <iostream>

#include "cli/cli_command.h"
#include "cli/compilation_source.h"
#include "cli/data_job.h"
#include "cli/image_options.h"
#include "compilation/hand_over.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

int RunMkiso(const TGlobalOptions& global, const std::vector<std::string>& args) {
  TImageOptions options;
  std::string output;
  std::vector<std::string> paths;
  std::string project;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    int used = ParseImageOption(args, i, options, error);
    if (used < 0) return UsageError("mkiso", error);
    if (used > 0) {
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
  if (!paths.empty() && !project.empty())
    return UsageError("mkiso", "give either PATHs or --project");

  // Log lines of the adding rules go to standard error.
  TCliCompilation source([](const std::string& line) { std::cerr << line << "\n"; });
  if (!source.Load(paths, project)) return kExitFailed;
  compilation::TCompilation& tree = source.Tree();
  const std::string& volumeName = source.ProjectVolumeName();

  // The job's component has no drive: the image goes to a file.
  TDataJob job(global);
  engine::TDiscForgePro& forge = job.Forge();
  // A project brings its volume name unless one is given.
  if (!project.empty() && options.volumeId.empty()) options.volumeId = volumeName;
  // Clear removes a boot image, so the options come after it.
  forge.Clear();
  ApplyImageOptions(options, forge);
  std::string failed;
  if (!compilation::HandOverToEngine(tree.Root(), forge, failed)) {
    std::cerr << "Error opening file \\" << failed << "\\\n";
    return kExitFailed;
  }
  forge.ComputeLayout();

  std::atomic<bool> done{false};
  bool writeFailed = false;
  forge.OnWriteDone = [&](engine::TDiscForgePro*, uint8_t, bool f) {
    writeFailed = f;
    done = true;
  };
  if (forge.SaveImageFile(platform::Utf8ToUtf16(output))) {
    job.Wait(done);
  } else {
    writeFailed = true;
  }
  if (writeFailed) {
    forge.LastError();
    std::cerr << forge.LastErrorText() << "\n";
    return kExitFailed;
  }
  if (!global.quiet) {
    auto totals = tree.Totals();
    std::cout << output << ": " << forge.ImageSectors() << " sectors, " << totals.files
              << " files, " << totals.folders << " folders\n";
  }
  return kExitOk;
}

TCliCommandRegistrar registrar(
    {"mkiso",
     "mkiso -o OUT.iso [--volume-id TEXT] [--no-joliet] [--iso9660-1999] "
     "[--udf] [--boot IMG] [--cache MB] (PATH... | --project FILE.qmk)",
     RunMkiso});

}  // namespace
}  // namespace qmk::cli
