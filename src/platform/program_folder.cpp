/*
 * Resolves the executable's folder and the program's data folder from environment variables and
 * /proc/self/exe.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qmk::platform {

namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without /proc/self/exe the current folder is returned.
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

std::string ProgramFolder() {
  std::error_code ec;
  if (const char* home = std::getenv("QUILLMARK_HOME"); home && *home) {
    fs::path p(home);
    fs::create_directories(p, ec);
    return fs::absolute(p, ec).lexically_normal().string();
  }
  std::string exeDir = ExecutableFolder();
  // A writable executable folder is used as it is, without creating anything in it.
  if (!exeDir.empty() && access(exeDir.c_str(), W_OK) == 0) return exeDir;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = fs::path(h) / ".local" / "share";
  } else {
    base = fs::temp_directory_path(ec);
  }
  fs::path p = base / "quillmark";
  // Errors are ignored: the path is returned even when it could not be created.
  fs::create_directories(p, ec);
  return p.string();
}

bool PowerOffFenced() {
  const char* v = std::getenv("QUILLMARK_NO_POWEROFF");
  // Any value, even an empty one, counts as set.
  return v != nullptr;
}

}  // namespace qmk::platform
