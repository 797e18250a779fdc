// Command registry of quillmark-cli. Each command lives in its own file
// (cmd_<name>.cpp) and registers itself with a static TCliCommandRegistrar.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qmk::cli {

// Options that come before the command name.
struct TGlobalOptions {
  std::string home;            // --home DIR (sets QUILLMARK_HOME)
  std::string aspiLibrary;     // --aspi LIB
  int transportOrder = 0;      // 0 default, 1 --internal-first, 2 --external-first
  std::string driveLetter;     // --drive LETTER
  std::string logFile;         // --log FILE
  bool quiet = false;          // --quiet
};

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct TCliCommand {
  std::string name;
  std::string usage;  // one or more lines shown by the usage text
  // Arguments after the command name. Returns the exit status.
  std::function<int(const TGlobalOptions&, const std::vector<std::string>&)> run;
};

void RegisterCommand(TCliCommand command);
const std::vector<TCliCommand>& Commands();

struct TCliCommandRegistrar {
  explicit TCliCommandRegistrar(TCliCommand command) { RegisterCommand(std::move(command)); }
};

// Prints a usage error for `command` on stderr and returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// True when progress lines should be drawn (stderr is a terminal and not --quiet).
bool ShowProgress(const TGlobalOptions& options);

}  // namespace qmk::cli
