// The three language tables of the program and the selection of the current
// language: the reserved table (section "0" only, from the built-in
// "languagereserved.ini"), the English table (the built-in "english.ini") and
// the table of the current language (empty while English is current).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "localization/text_table.h"

namespace qmk::config {
class TRegistryStore;
}

namespace qmk::localization {

constexpr const char* kEnglishLanguageName = "ENGLISH";
constexpr const char* kEnglishFileName = "english.ini";
constexpr const char* kReservedFileName = "languagereserved.ini";
// Language files larger than this are not language files.
constexpr std::size_t kMaxLanguageFileSize = 16u << 20;

struct TLanguageHooks {
  // Called when `persist` asks for the configuration to be saved after the
  // current language name was set (the name is passed; store it in "0.4").
  std::function<void(const std::string& name)> saveConfiguration;
  // Re-applies the main window's texts after every selection.
  std::function<void()> applyTexts;
};

class TLanguageTables {
 public:
  // `languagesFolder` ends with or without a slash; `registry` may be null
  // (then no registry value is written).
  TLanguageTables(std::string languagesFolder, config::TRegistryStore* registry, TLanguageHooks hooks = {});

  // See language_text.h.
  std::string GetLanguageText(std::string_view section, std::string_view key) const;
  std::string GetLanguageTextWithValues(std::string_view section, std::string_view key,
                                        const std::vector<std::string>& values) const;

  // Writes the English table to "ENGLISH.INI" in the languages folder,
  // upper-cases `name`, and makes it current when it is "ENGLISH" or its file
  // "<name>.ini" exists in the languages folder (found ignoring case); a name
  // without a file changes nothing. Then writes the registry value
  // "CurrentLanguage" and applies the texts. Any failure (an unreadable file)
  // makes English current.
  void SetLanguage(std::string_view name, bool persist);

  // Installs the hooks (the main window does this once it exists).
  void SetHooks(TLanguageHooks hooks);

  std::string CurrentLanguageName() const;
  // The built-in English texts; they never change after construction.
  const TTextTable& EnglishTable() const { return english_; }
  std::string LanguagesFolder() const { return languagesFolder_; }
  // The path of the language file of `name` in the languages folder.
  std::string LanguageFilePath(std::string_view name) const;

 private:
  bool SelectLocked(const std::string& upperName, bool persist, std::vector<std::string>& savedNames);

  std::string languagesFolder_;
  config::TRegistryStore* registry_;
  TLanguageHooks hooks_;
  mutable std::shared_mutex mutex_;
  TTextTable reserved_;
  TTextTable english_;
  TTextTable current_;
  std::string currentName_ = kEnglishLanguageName;
};

// The process-wide tables behind the free functions of language_text.h: the
// "languages" folder of the program folder and the user's registry store.
TLanguageTables& ProcessLanguageTables();

}  // namespace qmk::localization
