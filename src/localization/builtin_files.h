// The language files the program carries inside itself ("english.ini",
// "languagereserved.ini" and any translations), found by name without regard
// to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

// The file's bytes, or false when the program carries no file of that name.
bool FindBuiltinFile(std::string_view name, std::string_view& content);

// The names of every built-in file, as stored.
std::vector<std::string> BuiltinFileNames();

}  // namespace qmk::localization
