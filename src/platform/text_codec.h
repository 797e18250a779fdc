// Text conversions between the encodings the program meets: UTF-8 (files and
// paths on Linux), UTF-16 (names inside the data engine) and Windows-1252
// (8-bit names on discs and in older files).
#pragma once

#include <string>
#include <string_view>

namespace qmk::platform {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Bytes read from an 8-bit text file: UTF-8 when well-formed, else
// Windows-1252 (one character per byte).
std::string DecodeCodePageText(std::string_view bytes);

// One Windows-1252 byte for a UTF-16 code unit, or `fallback` when the
// character has no 8-bit form.
char ToCp1252(char16_t ch, char fallback = '_');
// The character of a Windows-1252 byte.
char16_t FromCp1252(unsigned char byte);
// A UTF-16 text as Windows-1252 bytes, `fallback` for what cannot be represented.
std::string Utf16ToCp1252(std::u16string_view text, char fallback = '_');
std::u16string Cp1252ToUtf16(std::string_view bytes);

// ASCII-only case folding for UTF-16 text (used for case-insensitive
// comparisons of names and keys).
char16_t AsciiUpper(char16_t ch);
std::u16string AsciiUpper(std::u16string_view text);

}  // namespace qmk::platform
