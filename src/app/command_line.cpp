/*
 * Parses a command line without acting on it. The parameters are made absolute. If all of them
 * exist, the result is a project (one ".qmk" file) or a plain list; otherwise the text is split at
 * its first blank into a verb and a list file. PlanListFile turns the list file's lines into a
 * plan by verb, and MayDeleteListFile decides whether that file may be unlinked. Existence checks
 * come in as callbacks; only MayDeleteListFile looks at the file system itself.
 */
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>


namespace qmk::app {

namespace {

std::string Trim(const std::string& text) {
  // Only space, tab, CR and LF count as blanks. A text made entirely of blanks trims to empty.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperExtension(const std::string& path) {
  // The extension keeps its dot, e.g. "a.tar.gz" gives ".GZ". A name that is only ".qmk" has no
  // extension, so it is never taken for a project.
  return Upper(std::filesystem::path(path).extension().string());
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string joined;
  // Each word gets a leading blank, and Trim removes the first one: {"e", "my list.txt"} gives "e
  // my list.txt".
  for (const auto& a : args) joined += " " + a;
  return Trim(joined);
}

std::string AbsolutePath(const std::string& path, const std::string& workingFolder) {
  if (path.empty()) return path;
  std::filesystem::path p(path);
  // Joining and lexically_normal resolve "." and "..": "../x" in "/home/u/d" gives "/home/u/x".
  if (!p.is_absolute()) p = std::filesystem::path(workingFolder) / p;
  std::string result = p.lexically_normal().string();
  // "dir/" normalises to "dir/"; the compilation names an item by its last component.
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool IsKnownVerb(const std::string& upperVerb) {
  static const char* const kVerbs[] = {"R", "E", "I", "C", "B", "AB", "RB", "A", "FLY", "BISO"};
  return std::any_of(std::begin(kVerbs), std::end(kVerbs),
                     [&](const char* v) { return upperVerb == v; });
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args,
                              const std::string& workingFolder,
                              const std::function<bool(const std::string&)>& exists) {
  TCommandLine command;
  const std::string text = JoinCommandLine(args);
  // An empty or all-blank command line stays in the Nothing form.
  if (text.empty()) return command;

  // Plain form: every parameter names something that exists.
  std::vector<std::string> absolute;
  for (const auto& a : args) absolute.push_back(AbsolutePath(a, workingFolder));
  const bool allExist = !args.empty() && std::all_of(absolute.begin(), absolute.end(),
                                                     [&](const std::string& p) { return exists(p); });
  if (allExist) {
    // Only a single parameter with ".qmk" in any case is a project; two ".qmk" files form a plain
    // list.
    if (absolute.size() == 1 && UpperExtension(absolute[0]) == ".QMK") {
      command.form = TCommandForm::Project;
    } else {
      command.form = TCommandForm::PlainList;
    }
    command.paths = std::move(absolute);
    return command;
  }

  // Verb form: the verb up to the first blank, the list file after it.
  command.form = TCommandForm::Verb;
  const auto blank = text.find(' ');
  if (blank != std::string::npos && blank >= 1) {
    command.verb = Upper(Trim(text.substr(0, blank)));
    const std::string list = Trim(text.substr(blank + 1));
    if (!list.empty()) command.listFile = AbsolutePath(list, workingFolder);
  } else {
    command.verb = Upper(text);
  }
  // Unknown verbs keep the Verb form and still reach the executor; knownVerb only matters for
  // deleting the list file.
  command.knownVerb = IsKnownVerb(command.verb);
  return command;
}

TListFilePlan PlanListFile(const std::string& verb, const std::vector<std::string>& rawLines,
                           const std::string& workingFolder,
                           const std::function<bool(const std::string&)>& isFile) {
  TListFilePlan plan;
  std::vector<std::string> lines;
  for (const auto& l : rawLines) {
    // Lines come from a text file that may have been written on Windows.
    std::string line = l;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.empty()) return plan;

  if (verb == "R" || verb == "RB") {
    plan.effect = TListFileEffect::RemoveTopLevel;
    plan.items = lines;  // matched against names and paths as they stand
    return plan;
  }
  if (verb == "BISO") {
    // "BISO" needs exactly one line naming an existing regular file ending in ".iso" in any case.
    // Anything else leaves the plan at None.
    if (lines.size() == 1) {
      const std::string image = AbsolutePath(Trim(lines[0]), workingFolder);
      if (UpperExtension(image) == ".ISO" && isFile(image)) {
        plan.effect = TListFileEffect::BurnImage;
        plan.items = {image};
        plan.stopAfter = true;
      }
    }
    return plan;
  }
  std::vector<std::string> paths;
  for (const auto& l : lines) {
    const std::string t = Trim(l);
    // Blank lines are skipped, and each line is trimmed before it is made absolute.
    if (!t.empty()) paths.push_back(AbsolutePath(t, workingFolder));
  }
  if (paths.empty()) return plan;
  // A single path that is not ".asx" or ".m3u" makes the whole list a plain add.
  const bool allPlaylists = std::all_of(paths.begin(), paths.end(), [](const std::string& p) {
    const std::string ext = UpperExtension(p);
    return ext == ".ASX" || ext == ".M3U";
  });
  if (allPlaylists) {
    plan.effect = TListFileEffect::AddPlaylists;
    plan.items = paths;
    return plan;
  }
  // Lines 2..n, then line 1: the order every multi-item add uses.
  plan.effect = TListFileEffect::AddPaths;
  // For example, the lines a, b, c become the items b, c, a.
  plan.items.assign(paths.begin() + 1, paths.end());
  plan.items.push_back(paths.front());
  return plan;
}

bool MayDeleteListFile(const TCommandLine& command, const TListFilePlan& plan) {
  if (command.form != TCommandForm::Verb || !command.knownVerb || command.listFile.empty()) {
    return false;
  }
  struct stat st {};
  if (::lstat(command.listFile.c_str(), &st) != 0) return false;
  // The file must belong to the real user id of this process.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Removals and empty plans hold names rather than added paths, so they skip this comparison.
  if (plan.effect == TListFileEffect::AddPaths || plan.effect == TListFileEffect::AddPlaylists ||
      plan.effect == TListFileEffect::BurnImage) {
    for (const auto& item : plan.items) {
      if (item == command.listFile) return false;
      std::error_code ec;
      // equivalent catches the same file under another spelling, such as a hard link. With an
      // error_code it does not throw; errors such as a missing item count as not equivalent.
      if (std::filesystem::equivalent(item, command.listFile, ec)) return false;
    }
  }
  return true;
}

}  // namespace qmk::app
