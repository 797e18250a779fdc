/*
 * Lists the language files carried inside the program and writes them into a languages folder.
 * BuiltinLanguages gathers every built-in "*.ini" except the reserved file, keyed by its
 * upper-case name and sorted. The language list, the install and the first-start finish all start
 * from it. Installing walks the languages in that order: it first renames a differing copy on disk
 * aside, then replaces the file, so the result's write flag shows only the last language's
 * outcome.
 */
#include "localization/builtin_install.h"

#include <algorithm>
#include <cstdio>

#include "config/config_file.h"
#include "config/config_table.h"
#include "localization/builtin_files.h"
#include "localization/language_tables.h"
#include "localization/text_escapes.h"

namespace qmk::localization {

namespace {

struct TBuiltinLanguage {
  std::string name;  // upper case, without extension
  std::string_view content;
};

// A name whose content lookup fails is dropped, so every entry has content. Entries are sorted by
// the byte order of their upper-case names, for example ITALIANO before ROMANA.
std::vector<TBuiltinLanguage> BuiltinLanguages() {
  std::vector<TBuiltinLanguage> languages;
  for (const auto& file : BuiltinFileNames()) {
    TBuiltinLanguage language;
    if (EqualsIgnoringCase(file, kReservedFileName) || !LanguageNameOfFile(file, language.name))
      continue;
    if (FindBuiltinFile(file, language.content)) languages.push_back(std::move(language));
  }
  std::sort(languages.begin(), languages.end(),
            [](const TBuiltinLanguage& a, const TBuiltinLanguage& b) { return a.name < b.name; });
  return languages;
}

// Keeps the files of a language that differ from what is about to replace
// them.
void BackUpChangedFiles(const std::string& folder, const TBuiltinLanguage& language,
                        std::vector<std::string>& backups) {
  if (language.name == kEnglishLanguageName) return;
  for (const auto& path : FindLanguageFiles(folder, language.name)) {
    std::string bytes;
    // A file that cannot be read counts as changed and is renamed aside too. If the rename fails,
    // the file stays where it is, and the replace that follows overwrites or removes it.
    if (config::ReadWholeFile(path, bytes) && bytes == language.content) continue;
    const std::string backup = path + ".bak";
    if (std::rename(path.c_str(), backup.c_str()) == 0) backups.push_back(backup);
  }
}

}  // namespace

TLanguageList BuiltinLanguageList() {
  TLanguageList list;
  for (auto& language : BuiltinLanguages()) list.names.push_back(std::move(language.name));
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    if (list.names[i] == kEnglishLanguageName) list.selected = static_cast<int>(i);
  }
  return list;
}

TInstallResult InstallBuiltinLanguages(const std::string& folder) {
  TInstallResult result;
  for (const auto& language : BuiltinLanguages()) {
    BackUpChangedFiles(folder, language, result.backups);
    // Each language overwrites the flag, so only the outcome of the last write survives.
    result.lastWriteOk =
        ReplaceLanguageFile(folder, language.name, ".INI", std::string(language.content));
  }
  return result;
}

TInstallResult FinishFirstStartSelection(TLanguageTables& tables, std::string_view chosen) {
  // An empty choice falls back to ENGLISH; any other choice is upper-cased to match the installed
  // names.
  const std::string name =
      chosen.empty() ? std::string(kEnglishLanguageName) : config::UpperAscii(chosen);
  TInstallResult result = InstallBuiltinLanguages(tables.LanguagesFolder());
  // The language is switched and persisted only when the final write succeeded. The backups are
  // reported either way.
  if (result.lastWriteOk) tables.SetLanguage(name, true);
  return result;
}

}  // namespace qmk::localization
