// The text-level rules of language texts: escapes and placeholders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

// ASCII case-insensitive comparison (section, key and placeholder names).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Removes blanks as the language files know them (space, tab and the other
// control characters below it) from both ends.
std::string_view TrimBlanks(std::string_view text);

// Replaces every occurrence of `from` (ignoring ASCII case) by `to`, scanning
// on after each inserted text. An empty `from` changes nothing.
std::string ReplaceIgnoringCase(std::string_view text, std::string_view from, std::string_view to);

// Decodes, in this order and each everywhere, "%0D" to CR, "%0A" to LF and
// "%25" to "%" (ignoring case), so "%250A" gives "%0A". Text without "%" is
// returned unchanged.
std::string DecodeLanguageEscapes(std::string_view text);

// For each entry in list order, splits it at its first "=" into a placeholder
// name (brackets included) and a value, and replaces the name everywhere in
// `text`, ignoring case. Entries without "=" are skipped.
std::string FillPlaceholders(std::string_view text, const std::vector<std::string>& values);

}  // namespace qmk::localization
