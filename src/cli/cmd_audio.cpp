// quillmark-cli audio [--tao] [--pause MS] [--speed X] [--overburn] [--verify] (FILE... | --project FILE.qmk)
// The audio CD job: checks the disc and the room for the WAV files, decodes
// every file to a CD-quality WAV file, checks the medium, writes the tracks
// disc-at-once (or track-at-once) and removes the WAV files it made.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "cli/compilation_source.h"
#include "jobs/audio_jobs.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// Walks the arguments once and fills the job parameters. Value options take the next argument
// through the lambda below. Each error stores its message in *error and returns false. On success
// exactly one of the file list and the project name is set.
bool ParseOptions(const std::vector<std::string>& args, jobs::TAudioJobParams& o, std::string* project,
                  std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Captures i by reference, so taking a value also moves the loop past it; at the last argument
    // it returns false and consumes nothing.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    try {
      if (a == "--tao") {
        o.trackAtOnce = true;
      } else if (a == "--verify") {
        o.verify = true;
      } else if (a == "--project") {
        // The comma expression stores the message, then returns false.
        if (!value(*project)) return *error = "--project needs a file name", false;
      } else if (a == "--overburn") {
        o.overburn = true;
      } else if (a == "--pause") {
        if (!value(v)) return *error = "--pause needs milliseconds", false;
        size_t used = 0;
        // std::stoi throws on text that is no number, and the catch below turns that into "bad
        // value for --pause". used counts the characters it read: "300ms" reads 3 of 5, so it is
        // rejected.
        const int pause = std::stoi(v, &used);
        if (used != v.size()) return *error = "--pause needs milliseconds", false;
        if (pause < 0) return *error = "--pause needs milliseconds", false;
        o.pauseMs = pause;
      } else if (a == "--speed") {
        if (!value(v)) return *error = "--speed needs a factor", false;
        size_t used = 0;
        const double speed = std::stod(v, &used);
        // !(speed >= 0) also rejects a NaN, which std::stod accepts from "nan". Only factors from
        // 0 to 100 pass.
        if (used != v.size() || !(speed >= 0) || speed > 100) return *error = "--speed needs a factor", false;
        o.speedFactor = speed;
      } else if (a == "--") {
        // After "--" every remaining argument is a file, even one that begins with '-'.
        o.files.insert(o.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      } else if (!a.empty() && a[0] == '-') {
        return *error = "unknown option " + a, false;
      } else {
        o.files.push_back(a);
      }
    } catch (const std::exception&) {
      return *error = "bad value for " + a, false;
    }
  }
  // Neither source is an error, and so are both; the project branch in RunAudio relies on the file
  // list being empty.
  if (o.files.empty() && project->empty()) return *error = "no audio files", false;
  if (!o.files.empty() && !project->empty()) return *error = "give either FILEs or --project", false;
  return true;
}

int RunAudio(const TGlobalOptions& global, const std::vector<std::string>& args) {
  jobs::TAudioJobParams params;
  std::string usage, project;
  if (!ParseOptions(args, params, &project, &usage)) return UsageError("audio", usage);
  // The project's tree and its added-file and added-folder counts replace the file list for the
  // job.
  if (!project.empty()) {
    // The project's audio files in tree order, with their track titles,
    // performers and pauses.
    TCliCompilation source([](const std::string& line) { std::cout << line << "\n"; });
    // Load reports its own problems through the line callback above, so only the exit code is
    // returned here.
    if (!source.Load({}, project)) return kExitFailed;
    params.tree = source.Tree().TakeRoot();
    params.filesAdded = source.Tree().filesAdded;
    params.foldersAdded = source.Tree().foldersAdded;
  }
  if (!params.overburn) params.overburn = false;
  // The tool has no window to ask in, so confirmations are off, and the disc stays in the drive.
  params.askConfirmations = false;
  params.eject = false;
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  // The drive session must be open before the job is made, because the job is built on it.
  if (!OpenSession(global, settings, session, "audio")) return kExitFailed;
  TTerminalHost host(stdout);
  // params is moved into the job and must not be used after this call.
  const jobs::TJobResult result = RunJob(global, jobs::MakeAudioJob(session, std::move(params)), host, settings);
  if (result.success) return kExitOk;
  // Without an error text, the abort flag picks between "Aborted by user" and "Failed".
  std::cerr << "quillmark-cli audio: "
            << platform::TerminalSafeText(
                   result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed") : result.errorText)
            << "\n";
  return kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "audio",
    "audio [--tao] [--pause MS] [--speed X] [--overburn] [--verify] (FILE... | --project FILE.qmk)\n"
    "                               audio CD from audio files, disc-at-once unless --tao;\n"
    "                               --verify reads the tracks back and compares every sample",
    RunAudio}};

}  // namespace

}  // namespace qmk::cli
