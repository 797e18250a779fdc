// quillmark-cli: the engines of the program, driven from scripts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/drive_letter.h"

namespace qmk::cli {

// A function-local static is built on first use, so registrars constructed during static
// initialisation in other files can add commands before main runs, whatever order those files
// start in.
static std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

void RegisterCommand(TCliCommand command) { Registry().push_back(std::move(command)); }
const std::vector<TCliCommand>& Commands() { return Registry(); }

// Prints the usage line of the matching command, if there is one, and always returns the usage
// exit code.
int UsageError(const std::string& command, const std::string& message) {
  std::cerr << "quillmark-cli " << command << ": " << message << "\n";
  for (const auto& c : Commands()) {
    if (c.name == command) std::cerr << "usage: quillmark-cli " << c.usage << "\n";
  }
  return kExitUsage;
}

// Progress goes to stderr, so it is drawn only when stderr is a terminal and --quiet was not
// given.
bool ShowProgress(const TGlobalOptions& options) { return !options.quiet && isatty(2); }

static void PrintUsage(std::ostream& out) {
  out << "usage: quillmark-cli [--home DIR] [--aspi LIB] [--internal-first|--external-first]\n"
         "                     [--drive LETTER] [--log FILE] [--quiet] COMMAND ...\n"
         "commands:\n";
  // The map lists commands alphabetically whatever their registration order; a second command with
  // the same name would replace the first one's line.
  std::map<std::string, std::string> sorted;
  for (const auto& c : Commands()) sorted[c.name] = c.usage;
  for (const auto& [name, usage] : sorted) out << "  " << usage << "\n";
}

}  // namespace qmk::cli

int main(int argc, char** argv) {
  using namespace qmk::cli;
  TGlobalOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  // Advances i past the value, so the loop's own ++i then moves on to the next option.
  auto needValue = [&](const std::string& flag) -> const std::string* {
    if (i + 1 >= args.size()) {
      std::cerr << "quillmark-cli: " << flag << " needs a value\n";
      return nullptr;
    }
    return &args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--home" || a == "--aspi" || a == "--drive" || a == "--log") {
      const std::string* v = needValue(a);
      if (!v) return kExitUsage;
      if (a == "--home") options.home = *v;
      if (a == "--aspi") options.aspiLibrary = *v;
      if (a == "--drive") {
        // "VV" is no drive; taking its first letter would pick one unasked.
        if (!ParseDriveLetter(*v)) {
          std::cerr << "quillmark-cli: --drive needs a drive letter\n";
          return kExitUsage;
        }
        // The text is stored as given, colon included; only its form was checked.
        options.driveLetter = *v;
      }
      if (a == "--log") options.logFile = *v;
    } else if (a == "--internal-first") {
      options.transportOrder = 1;
    } else if (a == "--external-first") {
      options.transportOrder = 2;
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--help" || a == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "quillmark-cli: unknown option " << a << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    } else {
      // The first argument not starting with '-' is the command name; everything after it belongs
      // to the command, even arguments that look like global options.
      break;
    }
  }
  if (i >= args.size()) {
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  // Set before the command runs, so anything that reads QUILLMARK_HOME sees the --home value.
  if (!options.home.empty()) setenv("QUILLMARK_HOME", options.home.c_str(), 1);
  const std::string name = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  for (const auto& c : Commands()) {
    // The first registered command with this name runs, and its return becomes the exit code.
    if (c.name == name) return c.run(options, rest);
  }
  std::cerr << "quillmark-cli: unknown command " << name << "\n";
  PrintUsage(std::cerr);
  return kExitUsage;
}
