// The languages folder: one file "<NAME>.ini" per language. Users copy files
// in from elsewhere, so a name may come in any spelling ("italiano.ini",
// "GERMAN.INI"); a language is found, listed and replaced without regard to
// the case of its file name, so one language never shows as two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

// Every file in `folder` (ending in "/") that is the language `name`, that is
// whose name equals name + ".ini" ignoring case, as full paths; the exact
// spelling name + ".ini" first, then the others in byte order. Folders are
// skipped.
std::vector<std::string> FindLanguageFiles(const std::string& folder, std::string_view name);

// The first of FindLanguageFiles, or empty when the language has no file.
std::string FindLanguageFile(const std::string& folder, std::string_view name);

// The language a file name stands for: a name ending in ".ini" (any case)
// gives the rest in upper case; false for other names.
bool LanguageNameOfFile(std::string_view fileName, std::string& name);

struct TLanguageList {
  std::vector<std::string> names;  // upper case, sorted, each once
  int selected = -1;               // -1 when the list is empty
};

// The languages of the folder: every "*.ini" file (the extension in any case)
// as its name without the extension, in upper case. The first entry is
// selected, or the entry equal to `currentLanguage` (ignoring case) if any.
TLanguageList FillLanguageList(const std::string& folder, std::string_view currentLanguage);

// Reads a language file's bytes; false when it cannot be read or is too
// large to be a language file.
bool ReadLanguageFile(const std::string& path, std::string& bytes);

// A typed language name as the tools use it: blanks at both ends removed,
// upper case.
std::string NormalizeLanguageName(std::string_view typed);

// True when `name` (normalized) may name a new language file: not empty, not
// "ENGLISH", and nothing that leads out of the languages folder or cannot be
// a plain file name (path separators, "..", control characters).
bool IsAcceptableLanguageName(std::string_view name);

// Writes `bytes` as the file of language `name`: to "<name><extension>" in the
// folder, atomically; other spellings of the same language's file are removed
// afterwards, so the language keeps one file. False when the write failed
// (nothing was removed then).
bool ReplaceLanguageFile(const std::string& folder, std::string_view name,
                         std::string_view extension, const std::string& bytes);

}  // namespace qmk::localization
