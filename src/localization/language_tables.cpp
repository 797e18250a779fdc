/*
 * Holds the language texts in use and the folder they come from. The reserved and English tables
 * are built from the embedded files at construction. SetLanguage loads the chosen language's file
 * under an exclusive lock, and lookups read under a shared lock. A lookup falls back from the
 * current language to English and then to "section-key". Hooks are copied out and called only
 * after the lock is released, and ProcessLanguageTables gives one instance for the whole process.
 */
#include "localization/language_tables.h"

#include <utility>

#include "config/config_file.h"
#include "config/config_table.h"
#include "config/registry_store.h"
#include "localization/builtin_files.h"
#include "localization/language_folder.h"
#include "localization/text_escapes.h"
#include "platform/program_folder.h"

namespace qmk::localization {

namespace {

TTextTable BuiltinTable(const char* name) {
  std::string_view content;
  // A missing embedded file yields an empty table, so every lookup in it falls through.
  if (!FindBuiltinFile(name, content)) return {};
  return TTextTable::Parse(content);
}

}  // namespace

TLanguageTables::TLanguageTables(std::string languagesFolder, config::TRegistryStore* registry, TLanguageHooks hooks)
    : languagesFolder_(std::move(languagesFolder)), registry_(registry), hooks_(std::move(hooks)) {
  // A trailing "/" is added so paths can be built by plain concatenation; an empty folder stays
  // empty.
  if (!languagesFolder_.empty() && languagesFolder_.back() != '/') languagesFolder_.push_back('/');
  // The built-in tables are there from the start, so texts can be asked for
  // before any language is selected.
  reserved_ = BuiltinTable(kReservedFileName);
  english_ = BuiltinTable(kEnglishFileName);
}

std::string TLanguageTables::GetLanguageText(std::string_view section, std::string_view key) const {
  std::string text;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // Section "0" is answered only from the reserved table, never from a translation or from
    // English.
    if (section == "0") {
      text = reserved_.Read(section, key);
    } else {
      // The current table is not consulted while ENGLISH is selected, even if it still holds an
      // earlier language.
      if (currentName_ != kEnglishLanguageName) text = current_.Read(section, key);
      if (text.empty()) text = english_.Read(section, key);
    }
  }
  // A text found nowhere shows as its address, for example "3-104", which also goes through escape
  // decoding.
  if (text.empty()) text = std::string(section) + "-" + std::string(key);
  return DecodeLanguageEscapes(text);
}

std::string TLanguageTables::GetLanguageTextWithValues(std::string_view section, std::string_view key,
                                                       const std::vector<std::string>& values) const {
  return FillPlaceholders(GetLanguageText(section, key), values);
}

void TLanguageTables::SetHooks(TLanguageHooks hooks) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  hooks_ = std::move(hooks);
}

std::string TLanguageTables::CurrentLanguageName() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return currentName_;
}

std::string TLanguageTables::LanguageFilePath(std::string_view name) const {
  // Always the upper-case name with ".ini", which may differ from the spelling actually on disk.
  return languagesFolder_ + config::UpperAscii(name) + ".ini";
}

bool TLanguageTables::SelectLocked(const std::string& upperName, bool persist, std::vector<std::string>& savedNames) {
  // A complete English file, usable as a template by translators, is always
  // on disk. Failures to write it are ignored.
  config::WriteFileAtomically(languagesFolder_ + "ENGLISH.INI", english_.Serialize());

  if (upperName != kEnglishLanguageName) {
    const std::string path = FindLanguageFile(languagesFolder_, upperName);
    // A language without a file leaves the previous name and table in place, and the registry is
    // still written for the previous name.
    if (!path.empty()) {
      currentName_ = upperName;
      // The name is queued for saving before the read. After a failed read, SetLanguage then
      // appends ENGLISH behind it.
      if (persist) savedNames.push_back(upperName);
      std::string bytes;
      if (!ReadLanguageFile(path, bytes)) return false;
      current_ = TTextTable::Parse(bytes, upperName);
    }
  } else {
    currentName_ = kEnglishLanguageName;
    if (persist) savedNames.push_back(currentName_);
  }
  if (registry_) config::WriteCurrentLanguageValue(*registry_, LanguageFilePath(currentName_));
  return true;
}

void TLanguageTables::SetLanguage(std::string_view name, bool persist) {
  std::vector<std::string> savedNames;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // After a failed read the name falls back to ENGLISH. The earlier table stays loaded but is no
    // longer consulted.
    if (!SelectLocked(config::UpperAscii(name), persist, savedNames)) {
      currentName_ = kEnglishLanguageName;
      if (persist) savedNames.push_back(currentName_);
    }
  }
  TLanguageHooks hooks;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // Copied under a shared lock so that SetHooks can replace the hooks concurrently.
    hooks = hooks_;
  }
  // Hooks run unlocked: they read texts themselves.
  if (hooks.saveConfiguration) {
    // Saved names are passed in order; after a failed read these are the chosen name, then
    // ENGLISH.
    for (const auto& saved : savedNames) hooks.saveConfiguration(saved);
  }
  if (hooks.applyTexts) hooks.applyTexts();
}

TLanguageTables& ProcessLanguageTables() {
  // The registry is declared first, so it is destroyed after the tables that hold a pointer to it.
  static config::TRegistryStore registry;
  static TLanguageTables tables(platform::ProgramFolder() + "/languages/", &registry);
  return tables;
}

}  // namespace qmk::localization
