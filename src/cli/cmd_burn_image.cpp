// quillmark-cli burn-image IMAGE.iso|IMAGE.cue [--speed X]
// ISO images are burned as burn-iso burns them; a CUE sheet's audio tracks
// (BIN, WAVE and other audio files) become an audio CD, disc-at-once, with
// the sheet's pauses and CD-Text.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "jobs/cue_image_job.h"
#include "jobs/data_jobs.h"
#include "jobs/read_image_job.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// Takes one image and an optional speed, sends a BIN file to its CUE sheet, and then picks the CUE
// job or the ISO job by the file's kind.
int RunBurnImage(const TGlobalOptions& global, const std::vector<std::string>& args) {
  std::string image;
  double speed = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--speed") {
      char* end = nullptr;
      if (i + 1 >= args.size()) return UsageError("burn-image", "--speed needs a factor");
      speed = std::strtod(args[i + 1].c_str(), &end);
      // Rejects an empty value, trailing characters such as "8x", and factors outside 0 to 100.
      if (args[i + 1].empty() || *end != '\0' || speed < 0 || speed > 100)
        return UsageError("burn-image", "--speed needs a factor");
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("burn-image", "unknown option " + args[i]);
    } else if (image.empty()) {
      image = args[i];
    } else {
      return UsageError("burn-image", "one image at a time");
    }
  }
  if (image.empty()) return UsageError("burn-image", "no image file");
  // A BIN file is raw sectors that only its CUE sheet describes: burned as
  // an ISO image it would make a useless disc.
  if (image.size() > 4 && (image.substr(image.size() - 4) == ".bin" || image.substr(image.size() - 4) == ".BIN")) {
    // The sheet must sit beside the BIN file with the same stem: "disc.bin" looks for "disc.cue",
    // then "disc.CUE".
    const std::string stem = image.substr(0, image.size() - 4);
    std::string sheet;
    for (const char* ext : {".cue", ".CUE"}) {
      // The error_code overload makes a failed lookup count as not found instead of throwing.
      std::error_code ec;
      // sheet.empty() keeps the first match, so the lowercase extension wins when both exist.
      if (sheet.empty() && std::filesystem::is_regular_file(stem + ext, ec)) sheet = stem + ext;
    }
    if (sheet.empty()) {
      std::cerr << "quillmark-cli burn-image: " << platform::TerminalSafeText(image)
                << " is a BIN image without its CUE sheet; give the CUE sheet\n";
      return kExitFailed;
    }
    // From here on the sheet is the image, so IsCueImage below chooses the CUE job.
    image = sheet;
  }
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "burn-image")) return kExitFailed;
  TTerminalHost host(stdout);
  std::unique_ptr<jobs::TJob> job;
  // A CUE sheet becomes an audio CD job; anything else is burned as an ISO image.
  if (jobs::IsCueImage(image)) {
    jobs::TCueImageParams params;
    params.cueFile = image;
    params.speedFactor = speed;
    params.askConfirmations = false;
    params.eject = false;
    job = jobs::MakeCueImageJob(session, std::move(params));
  } else {
    jobs::TBurnImageParams params;
    params.imageFile = image;
    params.speedFactor = speed;
    params.askConfirmation = false;
    params.eject = false;
    job = jobs::MakeBurnImageJob(session, std::move(params));
  }
  // job is moved into RunJob and is empty afterwards.
  const jobs::TJobResult result = RunJob(global, std::move(job), host, settings);
  if (result.success) return kExitOk;
  std::cerr << platform::TerminalSafeText(result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed")
                                                                   : result.errorText)
            << "\n";
  return kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "burn-image", "burn-image IMAGE.iso|IMAGE.cue [--speed X]   an ISO image, or a CUE sheet's audio tracks",
    RunBurnImage}};

}  // namespace

}  // namespace qmk::cli
