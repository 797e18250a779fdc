// The command line the program is started with, or one a second start hands
// over: a plain list of existing paths (added, or one project file loaded) or
// a verb with an optional list file. Parsing is pure; the effects run in
// TCommandLineExecutor against an ICommandTarget.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qmk::app {

// The parameter that lets a second start run as a full instance.
constexpr const char* kInstallationParameter = "INSTALLATION";

enum class TCommandForm {
  Nothing,   // empty command line
  Project,   // one existing ".qmk" file: load it
  PlainList, // every parameter names something that exists: add them all
  Verb,      // a verb and maybe a list file
};

struct TCommandLine {
  TCommandForm form = TCommandForm::Nothing;
  std::vector<std::string> paths;  // Project and PlainList, absolute
  std::string verb;                // upper-cased
  std::string listFile;            // absolute; empty when there is none
  bool knownVerb = false;
};

// Parameters joined by blanks and trimmed; quotes the shell removed stay removed.
std::string JoinCommandLine(const std::vector<std::string>& args);

// `workingFolder` resolves relative paths (the folder of the process whose
// command line it is). `exists` tells whether a path names a file or folder.
TCommandLine ParseCommandLine(const std::vector<std::string>& args,
                              const std::string& workingFolder,
                              const std::function<bool(const std::string&)>& exists);

// `path` made absolute against `workingFolder` (lexically; symlinks untouched).
std::string AbsolutePath(const std::string& path, const std::string& workingFolder);

bool IsKnownVerb(const std::string& upperVerb);

// What a list file's lines ask for under `verb`.
enum class TListFileEffect { None, RemoveTopLevel, BurnImage, AddPlaylists, AddPaths };
struct TListFilePlan {
  TListFileEffect effect = TListFileEffect::None;
  std::vector<std::string> items;  // in the order they are to be handled
  bool stopAfter = false;          // an image burn ends the command line
};
// `isFile` tells whether a line names an existing regular file. Lines that
// are relative are taken against `workingFolder`.
TListFilePlan PlanListFile(const std::string& verb, const std::vector<std::string>& lines,
                           const std::string& workingFolder,
                           const std::function<bool(const std::string&)>& isFile);

// Whether the list file may be deleted after use: a known verb, a regular
// file (not a symlink) owned by the user, and not one of the paths it added.
bool MayDeleteListFile(const TCommandLine& command, const TListFilePlan& plan);

}  // namespace qmk::app
