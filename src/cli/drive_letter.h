// The --drive value: one letter, "V" or "V:", nothing longer.
#pragma once

#include <optional>
#include <string>

namespace qmk::cli {

// The upper-case letter `text` names, or nothing when it is not one letter
// (optionally followed by a colon).
std::optional<char> ParseDriveLetter(const std::string& text);

}  // namespace qmk::cli
