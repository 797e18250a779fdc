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

// A Linux path's bytes as UTF-16 without losing any: well-formed UTF-8 is
// decoded, every other byte b becomes the lone surrogate U+DC00+b, which no
// well-formed text holds. Utf16ToPath gives back the very same bytes, so a
// file whose name is not UTF-8 can still be opened.
std::u16string PathToUtf16(std::string_view bytes);
std::string Utf16ToPath(std::u16string_view text);

// The name shown and written for a file name's bytes: well-formed UTF-8 as
// it is, every other byte read as Windows-1252 ('_' for its five unassigned
// bytes).
std::u16string NameFromBytes(std::string_view bytes);

// True when the text holds NUL or another control character (U+0000-U+001F,
// U+007F-U+009F), which no name on a disc may carry.
bool HasControlCharacter(std::u16string_view text);

// Text for a terminal: control characters (C0, DEL, and C1 in UTF-8) are
// written as "\xNN" ("\u00NN" for C1), so a name cannot move the cursor,
// clear the screen or start a line of its own. Everything else is kept.
std::string TerminalSafeText(std::string_view text);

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
