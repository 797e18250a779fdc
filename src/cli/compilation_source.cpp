#include "cli/compilation_source.h"

#include <sys/stat.h>

#include <iostream>

#include "compilation/playlists.h"
#include "compilation/project_file.h"
#include "platform/text_codec.h"

namespace qmk::cli {

bool TCliCompilation::Load(const std::vector<std::string>& paths, const std::string& project) {
  if (!project.empty()) {
    if (!compilation::LoadProject(project, tree_, volumeName_)) {
      std::cerr << "Error opening file \\" << platform::TerminalSafeText(project) << "\\\n";
      return false;
    }
    return true;
  }
  for (const auto& p : paths) {
    // On the command line a path that names nothing is a mistake, not an
    // empty folder to create.
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
      std::cerr << "Error opening file \\" << platform::TerminalSafeText(p) << "\\\n";
      return false;
    }
  }
  // A path that adds nothing (a pipe, a file too large, a playlist entry
  // naming nothing) would be missing from the disc: the job fails.
  bool complete = true;
  for (const auto& missing : compilation::AddPathList(tree_, paths)) {
    std::cerr << platform::TerminalSafeText(compilation::AddFailureText(missing)) << "\n";
    complete = false;
  }
  return complete;
}

}  // namespace qmk::cli

namespace qmk::cli {

jobs::TDataJobParams TCliCompilation::DataJobParams(const jobs::TImageOverrides& overrides) {
  jobs::TDataJobParams params;
  // The tool has no further use for the tree: the job takes it instead of a
  // copy, which would double the memory of a large compilation.
  params.tree = tree_.TakeRoot();
  params.filesAdded = tree_.filesAdded;
  params.foldersAdded = tree_.foldersAdded;
  params.overrides = overrides;
  params.projectVolumeName = volumeName_;
  params.askConfirmations = false;
  return params;
}

}  // namespace qmk::cli
