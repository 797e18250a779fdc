// Every text the user sees is looked up by section and key in the language
// tables: the reserved table (section "0", product texts a translation cannot
// change), the built-in English table and the table of the current language.
//
// The free functions below work on one process-wide set of tables that holds
// the built-in English texts from the start, so engines and the command-line
// tool can ask for texts without any set-up. Lookups are safe from any thread;
// SetLanguage belongs to the thread that owns the user interface.
//
// All texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

// The text of `key` in `section` (both decimal strings, "11" and "42"):
// section "0" from the reserved table; otherwise the current language's text,
// falling back to English when it is missing or empty; "section-key" when
// English has none either. The escapes %0D, %0A and %25 are decoded.
std::string GetLanguageText(std::string_view section, std::string_view key);

// GetLanguageText, then each entry of `values` ("<#name>=value", split at the
// first "=") replaces every occurrence of its placeholder, ignoring case, in
// list order. Values are inserted as they are; placeholders without an entry
// stay in the text.
std::string GetLanguageTextWithValues(std::string_view section, std::string_view key,
                                      const std::vector<std::string>& values);

// Makes `name` the current language (see TLanguageTables::SetLanguage) on the
// process-wide tables. Returns the current language name afterwards.
std::string SetLanguage(std::string_view name, bool persist);

// The current language name, upper case ("ENGLISH" by default).
std::string CurrentLanguageName();

}  // namespace qmk::localization
