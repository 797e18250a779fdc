// quillmark-cli read-image -o OUT.iso [--whole-disc] | -o OUT.cue
// Reads the data disc in the drive into an ISO image: its last session, or
// with --whole-disc every session from LBA 0; or a CD into OUT.bin and OUT.cue.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_host.h"
#include "jobs/read_image_job.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

// Lowercases ASCII letters in text only, so tail must be given in lowercase: "OUT.ISO" matches
// ".iso", while a tail of ".ISO" would never match.
bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

int RunReadImage(const TGlobalOptions& global, const std::vector<std::string>& args) {
  jobs::TReadImageParams params;
  // Only -o and --whole-disc are accepted; a repeated -o keeps the last name.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) return UsageError("read-image", "-o needs a file name");
      params.imageFile = args[++i];
    } else if (args[i] == "--whole-disc") {
      params.wholeDisc = true;
    } else {
      return UsageError("read-image", "unknown argument " + args[i]);
    }
  }
  if (params.imageFile.empty()) return UsageError("read-image", "no output file (-o OUT.iso)");
  // The extension picks the kind of read: ".iso" for an ISO image, ".cue" for a BIN/CUE pair.
  if (!EndsWith(params.imageFile, ".iso") && !EndsWith(params.imageFile, ".cue"))
    return UsageError("read-image", "the output file must end in .iso or .cue");
  // --whole-disc applies only to ISO images, so it is refused with a .cue output.
  if (params.wholeDisc && EndsWith(params.imageFile, ".cue"))
    return UsageError("read-image", "--whole-disc is for ISO images");
  const config::TSettings settings = LoadSettings();
  jobs::TDriveSession session;
  if (!OpenSession(global, settings, session, "read-image")) return kExitFailed;
  TTerminalHost host(stdout);
  // params is moved into the job; the session must already be open.
  const jobs::TJobResult result = RunJob(global, jobs::MakeReadImageJob(session, std::move(params)), host, settings);
  if (result.success) return kExitOk;
  std::cerr << "quillmark-cli read-image: "
            << platform::TerminalSafeText(result.errorText.empty() ? (result.aborted ? "Aborted by user" : "Failed")
                                                                   : result.errorText)
            << "\n";
  return kExitFailed;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "read-image", "read-image -o OUT.iso [--whole-disc] | -o OUT.cue   a data disc into an ISO image, a CD into BIN/CUE",
    RunReadImage}};

}  // namespace

}  // namespace qmk::cli
