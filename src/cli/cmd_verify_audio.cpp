// quillmark-cli verify-audio FILE...
// Compares the audio CD in the drive with the files, track by track: each
// file is decoded to CD quality and every sample of its track is read back.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "jobs/audio_verify_job.h"

namespace qmk::cli {

namespace {

int RunVerifyAudio(const TGlobalOptions& global, const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!args[i].empty() && args[i][0] == '-') return UsageError("verify-audio", "unknown option " + args[i]);
    files.push_back(args[i]);
  }
  if (files.empty()) return UsageError("verify-audio", "no audio files");
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "verify-audio")) return kExitFailed;
  TTerminalHost host(stdout);
  const jobs::TJobResult result = RunJob(global, jobs::MakeAudioVerifyJob(session, std::move(files)), host, settings);
  if (result.success) return kExitOk;
  std::cerr << "quillmark-cli verify-audio: "
            << (result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed") : result.errorText) << "\n";
  return kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "verify-audio",
    "verify-audio FILE...          compare the audio CD in the drive with the files, track by track",
    RunVerifyAudio}};

}  // namespace

}  // namespace qmk::cli
