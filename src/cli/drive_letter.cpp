/*
 * Checks a --drive value: "e" and "e:" both give 'E', while "ee", "e/", "1" or an empty text give
 * nothing.
 */
#include "cli/drive_letter.h"

#include <cctype>

namespace qmk::cli {

std::optional<char> ParseDriveLetter(const std::string& text) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return std::nullopt;
  const auto ch = static_cast<unsigned char>(text[0]);
  if (!std::isalpha(ch)) return std::nullopt;
  return static_cast<char>(std::toupper(ch));
}

}  // namespace qmk::cli
