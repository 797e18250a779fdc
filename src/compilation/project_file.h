// Project files (".qmk"): the compilation and the volume name in the table
// container, as two records of a two-field table (C integer, A blob):
// C = 1 holds the tree stream, C = 2 the volume name text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compilation/compilation.h"

namespace qmk::compilation {

// The whole file for a compilation and a volume name.
std::string WriteProject(const TQueueNode& root, const std::string& volumeName);

// Saves atomically: a failed save leaves the previous file as it was and
// returns false.
bool SaveProject(const std::string& path, const TCompilation& compilation,
                 const std::string& volumeName);

// What a project file holds. Records are read in file order: a later C = 1
// replaces the tree of an earlier one; other kinds are ignored.
struct TProjectContent {
  std::unique_ptr<TQueueNode> root;  // null when no tree record was present
  std::optional<std::string> volumeName;
};
// False on anything that does not parse; `content` is then unusable.
bool ParseProject(std::string_view bytes, TProjectContent& content);

// Loads `path` into `compilation` and `volumeName`. A missing, unreadable or
// damaged file leaves both untouched and returns false.
bool LoadProject(const std::string& path, TCompilation& compilation, std::string& volumeName);

}  // namespace qmk::compilation
