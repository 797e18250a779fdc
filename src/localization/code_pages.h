// Language files made on Windows are in the ANSI code page of their language
// and carry no marker of it. They are read as UTF-8 when the bytes are valid
// UTF-8, else in the code page that belongs to the language's name, else as
// Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace qmk::localization {

// The Windows code page of a language by its file name ("RUSSIAN" -> 1251,
// "Japanese" -> 932); 1252 for names it does not know. A name that continues
// a known one after "_" ("RUSSIAN_2") counts as that language.
int CodePageOfLanguage(std::string_view languageName);

// The bytes as UTF-8 text. Bytes the code page cannot decode become U+FFFD.
std::string DecodeLanguageFileBytes(std::string_view bytes, std::string_view languageName);

// The bytes in Windows code page `codePage` as UTF-8 (U+FFFD for what does
// not decode).
std::string DecodeCodePage(std::string_view bytes, int codePage);

}  // namespace qmk::localization
