/*
 * Carries out a parsed TCommandLine against an ICommandTarget. The project and plain-list forms
 * are each a single call. The verb form first handles the optional list file: it is checked, read,
 * split into lines, planned by PlanListFile, applied under a wait cursor and possibly unlinked.
 * Then ActOnVerb runs the verb. An image burn ends the run before the verb is acted on.
 */
#include "app/command_executor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "config/config_file.h"

namespace qmk::app {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// getline drops the '\n' but keeps a '\r', which PlanListFile strips. A final newline adds no
// empty line, and empty bytes give no lines.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Most verbs raise the window first; the burn verbs and "FLY" do not. Unknown verbs and "BISO" end
// up doing nothing here.
void ActOnVerb(const std::string& verb, ICommandTarget& target) {
  if (verb == "R") {
    target.BringToFront();
  } else if (verb == "E") {
    target.BringToFront();
    target.EraseDisc();
  } else if (verb == "I") {
    target.BringToFront();
    target.DiscInformation();
  } else if (verb == "C") {
    target.BringToFront();
    target.DeleteAll();
  } else if (verb == "B" || verb == "AB" || verb == "RB") {
    target.ChooseAndStartBurn();
  } else if (verb == "FLY") {
    target.ShowDropWindow();
  }
  // "A" added its paths already; anything else does nothing.
}

}  // namespace

void RunCommandLine(const TCommandLine& command, const std::string& workingFolder,
                    ICommandTarget& target) {
  switch (command.form) {
    case TCommandForm::Nothing:
      return;
    case TCommandForm::Project:
      // ParseCommandLine sets Project only when there is exactly one path, so front() has an
      // element.
      target.LoadProject(command.paths.front());
      return;
    case TCommandForm::PlainList:
      target.AddPaths(command.paths);
      return;
    case TCommandForm::Verb:
      break;
  }

  if (!command.listFile.empty()) {
    std::string bytes;
    struct stat st {};
    // Only a regular file of at most kMaxListFileBytes (4 MiB) is read. A missing, oversized or
    // unreadable list file skips the plan, but the totals are still refreshed and the verb still
    // runs.
    const bool readable = ::stat(command.listFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          static_cast<std::size_t>(st.st_size) <= kMaxListFileBytes &&
                          config::ReadWholeFile(command.listFile, bytes);
    if (readable) {
      // The wait cursor covers only the adds and removes; it is reset before any image burn
      // starts.
      target.SetWaitCursor(true);
      const TListFilePlan plan =
          PlanListFile(command.verb, SplitLines(bytes), workingFolder, IsRegularFile);
      switch (plan.effect) {
        case TListFileEffect::RemoveTopLevel:
          for (const auto& line : plan.items) target.RemoveTopLevel(line);
          break;
        case TListFileEffect::AddPlaylists:
          target.AddPlaylists(plan.items);
          break;
        case TListFileEffect::AddPaths:
          target.AddPaths(plan.items);
          break;
        case TListFileEffect::BurnImage:
        case TListFileEffect::None:
          break;
      }
      target.SetWaitCursor(false);
      const bool mayDelete = MayDeleteListFile(command, plan);
      // An image burn returns here, so neither RefreshWithTotals nor the verb's own action runs.
      // The list file is unlinked only after BurnImage returns.
      if (plan.effect == TListFileEffect::BurnImage) {
        target.BurnImage(plan.items.front());
        if (mayDelete) ::unlink(command.listFile.c_str());
        return;
      }
      if (mayDelete) ::unlink(command.listFile.c_str());
    }
    // This runs whenever a list file was named, even when it could not be read.
    target.RefreshWithTotals();
  }
  ActOnVerb(command.verb, target);
}

}  // namespace qmk::app
