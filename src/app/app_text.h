// Every text the windows show comes from the language tables.
#pragma once

#include <QString>

#include "localization/language_text.h"

namespace qmk::app {

inline QString Text(const char* section, const char* key) {
  return QString::fromStdString(localization::GetLanguageText(section, key));
}

}  // namespace qmk::app
