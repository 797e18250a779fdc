/*
 * Resolves a text key through the localization lookup, taking the value-filling variant only when
 * values are given.
 */
#include "jobs/texts.h"

#include "localization/language_text.h"

namespace qmk::jobs {

std::string Text(TTextKey key, const std::vector<std::string>& values) {
  if (values.empty()) return localization::GetLanguageText(key.section, key.key);
  return localization::GetLanguageTextWithValues(key.section, key.key, values);
}

}  // namespace qmk::jobs
