// The first start: the languages the program carries are offered in a list
// and installed into the languages folder, where the language page and the
// translator's tools find them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "localization/language_folder.h"

namespace qmk::localization {

class TLanguageTables;

// The built-in language files (every built-in "*.ini" except
// "languagereserved.ini") by name: upper case, without the extension,
// sorted; ENGLISH is selected.
TLanguageList BuiltinLanguageList();

struct TInstallResult {
  bool lastWriteOk = false;          // the last file's write succeeded
  std::vector<std::string> backups;  // the ".bak" copies that were kept
};

// Writes every language of BuiltinLanguageList into `folder` (ending in "/")
// as "<NAME>.INI", content unchanged, replacing the file in whatever spelling
// it had. A language file whose content differs from the built-in one holds
// a user's edits: it is renamed to its own name + ".bak" first (replacing an
// older backup) instead of being lost. ENGLISH.INI is the program's own
// template, rewritten on every selection, and is never backed up.
TInstallResult InstallBuiltinLanguages(const std::string& folder);

// Closing the first-start list: installs the built-in languages into the
// tables' languages folder and, when the last write succeeded, makes
// `chosen` (ENGLISH when empty) the current language, persisted.
TInstallResult FinishFirstStartSelection(TLanguageTables& tables, std::string_view chosen);

}  // namespace qmk::localization
