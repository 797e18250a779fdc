// quillmark-cli decode --out DIR FILE...: converts audio files and CD tracks
// ("V:\Track02.cda") into CD-quality WAV files and prints one line per file:
// its duration in seconds and the WAV path. The drives are opened only when
// a CD track is among the inputs.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "jobs/audio_jobs.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// "X:\TrackNN.cda" names a track of the audio CD in drive X.
bool NamesCdTrack(const std::string& path) {
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".cda";
}

int RunDecode(const TGlobalOptions& options, const std::vector<std::string>& args) {
  jobs::TDecodeParams params;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out") {
      if (i + 1 >= args.size()) return UsageError("decode", "--out needs a folder");
      params.outFolder = args[++i];
    } else if (args[i] == "--") {
      params.files.insert(params.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("decode", "unknown option " + args[i]);
    } else {
      params.files.push_back(args[i]);
    }
  }
  if (params.outFolder.empty()) return UsageError("decode", "--out DIR is required");
  if (params.files.empty()) return UsageError("decode", "no input files");

  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  bool haveDrive = false;
  // The files among the inputs still decode without a drive; the CD tracks
  // then fail one by one.
  if (std::any_of(params.files.begin(), params.files.end(), NamesCdTrack))
    haveDrive = OpenSession(options, settings, session, "decode");
  params.onFile = [](const jobs::TDecodedFile& file) {
    if (file.wavPath.empty()) {
      std::printf("-1\t%s\n", platform::TerminalSafeText(file.source).c_str());
    } else {
      std::printf("%.3f\t%s\n", file.seconds, platform::TerminalSafeText(file.wavPath).c_str());
    }
    std::fflush(stdout);
  };
  TTerminalHost host(stderr);
  const jobs::TJobResult result =
      RunJob(options, jobs::MakeDecodeJob(haveDrive ? &session : nullptr, std::move(params)), host, settings);
  if (!result.success && !result.errorText.empty() && result.errorText.rfind("cannot create", 0) == 0)
    std::cerr << "quillmark-cli decode: " << platform::TerminalSafeText(result.errorText) << "\n";
  return result.success ? kExitOk : kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "decode",
    "decode --out DIR FILE...       CD-quality WAV files (files or X:\\TrackNN.cda); prints each "
    "duration in seconds",
    RunDecode}};

}  // namespace

}  // namespace qmk::cli
