/*
 * Finds a built-in file's bytes in a fixed table by its name, ignoring case, and lists the table's
 * names in table order.
 */
#include "localization/builtin_files.h"

#include "localization/builtin_files_data.h"
#include "localization/text_escapes.h"

namespace qmk::localization {

bool FindBuiltinFile(std::string_view name, std::string_view& content) {
  for (std::size_t i = 0; i < kBuiltinFileCount; ++i) {
    // The first matching entry wins; content is left unchanged when no name matches.
    if (EqualsIgnoringCase(kBuiltinFiles[i].name, name)) {
      content = std::string_view(reinterpret_cast<const char*>(kBuiltinFiles[i].data), kBuiltinFiles[i].size);
      return true;
    }
  }
  return false;
}

std::vector<std::string> BuiltinFileNames() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kBuiltinFileCount; ++i) names.emplace_back(kBuiltinFiles[i].name);
  return names;
}

}  // namespace qmk::localization
