/*
 * Forwards each free function of language_text.h to the process-wide TLanguageTables, so all
 * callers share one set of tables and one current language.
 */
#include "localization/language_text.h"

#include "localization/language_tables.h"

namespace qmk::localization {

namespace {

TLanguageTables& ProcessTables() { return ProcessLanguageTables(); }

}  // namespace

std::string GetLanguageText(std::string_view section, std::string_view key) {
  return ProcessTables().GetLanguageText(section, key);
}

std::string GetLanguageTextWithValues(std::string_view section, std::string_view key,
                                      const std::vector<std::string>& values) {
  return ProcessTables().GetLanguageTextWithValues(section, key, values);
}

// Returns the name read back afterwards, which differs from `name` when it had no file.
std::string SetLanguage(std::string_view name, bool persist) {
  ProcessTables().SetLanguage(name, persist);
  return ProcessTables().CurrentLanguageName();
}

std::string CurrentLanguageName() { return ProcessTables().CurrentLanguageName(); }

}  // namespace qmk::localization
