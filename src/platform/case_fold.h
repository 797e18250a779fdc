// Case-insensitive comparison of UTF-16 names, as the file system of the
// program's users compares them (full Unicode upper-casing of single code
// units, not just ASCII).
#pragma once

#include <string>
#include <string_view>

namespace qmk::platform {

char16_t UpperChar(char16_t ch);
std::u16string UpperText(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

// Orders names the way a user's file manager would: case-insensitively first,
// then lower case before upper case, then by code unit. Returns <0, 0, >0.
int CompareNamesLocale(std::u16string_view a, std::u16string_view b);

}  // namespace qmk::platform
