/*
 * Finds the virtual recorder's library: an environment override first, then two fixed places
 * relative to the executable's folder.
 */
#include "platform/program_files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/program_folder.h"

namespace qmk::platform {

namespace fs = std::filesystem;

std::string VirtualRecorderLibraryFor(const std::string& executableFolder) {
  if (const char* chosen = std::getenv("QMK_VRECORDER_LIBRARY"); chosen && *chosen) return chosen;
  const fs::path folder(executableFolder);
  for (const fs::path& candidate : {folder / kVirtualRecorderLibraryName,
                                    folder / kInstalledLibraryFolder / kVirtualRecorderLibraryName}) {
    std::error_code ec;
    // Only a regular file counts; a lookup error skips the candidate.
    if (!fs::is_regular_file(candidate, ec)) continue;
    const fs::path canonical = fs::canonical(candidate, ec);
    // When canonicalising fails, the lexically normalised path is returned instead.
    return ec ? candidate.lexically_normal().string() : canonical.string();
  }
  return {};
}

std::string VirtualRecorderLibrary() { return VirtualRecorderLibraryFor(ExecutableFolder()); }

}  // namespace qmk::platform
