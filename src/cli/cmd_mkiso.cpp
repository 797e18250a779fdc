// mkiso: builds an ISO image file from paths or a project.
#include <csignal>
#include <ctime>
#include <iostream>

#include "cli/cli_command.h"
#include "cli/image_options.h"
#include "cli/progress_line.h"
#include "cli/source_tree.h"
#include "engine/component/disc_forge_pro.h"
#include "platform/dispatcher.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

std::atomic<engine::TDiscForgePro*> gRunning{nullptr};

void OnInterrupt(int) {
  if (auto* forge = gRunning.load()) forge->Abort();
}

int RunMkiso(const TGlobalOptions& global, const std::vector<std::string>& args) {
  TImageOptions options;
  std::string output;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    int used = ParseImageOption(args, i, options, error);
    if (used < 0) return UsageError("mkiso", error);
    if (used > 0) {
      i += static_cast<size_t>(used) - 1;
      continue;
    }
    if (a == "-o" || a == "--output") {
      if (i + 1 >= args.size()) return UsageError("mkiso", a + " needs a file name");
      output = args[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return UsageError("mkiso", "unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (output.empty()) return UsageError("mkiso", "no output file (-o OUT.iso)");
  if (paths.empty()) return UsageError("mkiso", "nothing to add");

  auto log = [&](const std::string& line) { std::cerr << line << "\n"; };
  TSourceTree tree(log);
  for (const auto& p : paths) {
    if (!tree.AddPath(p)) {
      std::cerr << "Error opening file \\" << p << "\\\n";
      return kExitFailed;
    }
  }

  platform::TQueueDispatcher dispatcher;
  engine::TDiscForgePro forge(&dispatcher);
  forge.Clear();
  ApplyImageOptions(options, forge);
  std::string failed;
  if (!tree.HandOver(forge, failed)) {
    std::cerr << "Error opening file \\" << failed << "\\\n";
    return kExitFailed;
  }
  forge.ComputeLayout();

  bool done = false;
  bool writeFailed = false;
  forge.OnWriteDone = [&](engine::TDiscForgePro*, uint8_t, bool f) {
    writeFailed = f;
    done = true;
  };
  gRunning = &forge;
  auto previous = std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  TProgressLine progress(ShowProgress(global));
  bool started = forge.SaveImageFile(platform::Utf8ToUtf16(output));
  if (started) {
    dispatcher.RunUntil([&] {
      progress.Update(forge.SectorsWritten(), forge.ImageSectors());
      return done;
    }, 250);
  } else {
    dispatcher.RunPending();
    writeFailed = true;
  }
  forge.WaitForJob();
  gRunning = nullptr;
  std::signal(SIGINT, previous);
  progress.Finish();
  if (writeFailed) {
    uint32_t code = forge.LastError();
    (void)code;
    std::cerr << forge.LastErrorText() << "\n";
    return kExitFailed;
  }
  if (!global.quiet) {
    std::cout << output << ": " << forge.ImageSectors() << " sectors, " << tree.FilesAdded()
              << " files, " << tree.FoldersAdded() << " folders\n";
  }
  return kExitOk;
}

TCliCommandRegistrar registrar({"mkiso",
                                "mkiso -o OUT.iso [--volume-id TEXT] [--no-joliet] [--iso9660-1999] "
                                "[--udf] [--boot IMG] [--cache MB] PATH...",
                                RunMkiso});

}  // namespace
}  // namespace qmk::cli
