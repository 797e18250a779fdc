/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and escapes control characters for
 * terminal output. DecodeUtf8 checks one code point at a time, rejecting overlong forms,
 * surrogates and values past U+10FFFF. DecodeMixed builds on it, so Utf8ToUtf16, PathToUtf16 and
 * NameFromBytes differ only in what they make of a byte that does not start a well-formed
 * sequence. AppendUtf8 and AppendUtf16 each encode one code point. Windows-1252 goes through
 * kCp1252High for bytes 0x80..0x9F, and every other byte maps to the code unit of the same value.
 */
#include "platform/text_codec.h"

#include <array>

namespace qmk::platform {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one code point at `pos`; returns the number of bytes used, or 0 when
// the sequence is malformed.
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& out) {
  // pos must be below s.size(). A byte below 0x80 is one whole code point on its own.
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte gives the length and its payload bits. min is the smallest code point that needs
  // that length, so an overlong form such as C0 80 (cp 0, below 0x80) is rejected further down.
  // Continuation bytes 0x80..0xBF and leads F8..FF fall through to return 0.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = static_cast<unsigned char>(s[pos + i]);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    // U+1F600 becomes 0xF600 after the subtraction, which gives D800 + 0x3D = D83D and DC00 +
    // 0x200 = DE00. The only caller passes code points DecodeUtf8 has already checked.
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Decodes well-formed UTF-8 and hands every other byte to `other`.
template <typename TOther>
std::u16string DecodeMixed(std::string_view bytes, TOther other) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t used = DecodeUtf8(bytes, pos, cp);
    if (used == 0) {
      // A malformed sequence consumes only its first byte, so decoding resumes at the next byte
      // and a valid character right after a bad byte is kept.
      out += other(static_cast<unsigned char>(bytes[pos]));
      ++pos;
      continue;
    }
    AppendUtf16(out, cp);
    pos += used;
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  return DecodeMixed(text, [](unsigned char) { return char16_t{0xFFFD}; });
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Lone surrogates, the path escapes U+DC80..U+DCFF among them, come out as U+FFFD here. Only
      // Utf16ToPath turns those escapes back into bytes.
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string PathToUtf16(std::string_view bytes) {
  return DecodeMixed(bytes, [](unsigned char b) { return static_cast<char16_t>(0xDC00 + b); });
}

std::string Utf16ToPath(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t ch = text[i];
    // A unit in U+DC80..U+DCFF is an escaped byte unless it follows a high surrogate, where it is
    // the low half of a real pair. Example: 'a' followed by U+DCFF gives the byte 'a', then the
    // byte 0xFF.
    bool escaped =
        ch >= 0xDC80 && ch <= 0xDCFF && (i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF);
    if (!escaped) continue;
    // The run since the previous escape is encoded as UTF-8 before the raw byte is appended, which
    // keeps the bytes in their original order.
    out += Utf16ToUtf8(text.substr(start, i - start));
    out += static_cast<char>(ch - 0xDC00);
    start = i + 1;
  }
  out += Utf16ToUtf8(text.substr(start));
  return out;
}

std::u16string NameFromBytes(std::string_view bytes) {
  return DecodeMixed(bytes, [](unsigned char b) {
    char16_t ch = FromCp1252(b);
    // For an unassigned byte in 0x80..0x9F, FromCp1252 returns the byte's own value. That is how
    // such bytes are told apart here and turned into '_'.
    return ch == b && b >= 0x80 && b < 0xA0 ? u'_' : ch;
  });
}

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t ch : text) {
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t used = DecodeUtf8(bytes, pos, cp);
    if (used == 0) return false;
    pos += used;
  }
  return true;
}

std::string DecodeCodePageText(std::string_view bytes) {
  // Unlike NameFromBytes, this decides for the whole text: one malformed byte makes every byte
  // read as Windows-1252, valid UTF-8 sequences included.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Utf16ToUtf8(Cp1252ToUtf16(bytes));
}

char16_t FromCp1252(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) {
    char16_t ch = kCp1252High[byte - 0x80];
    // A table entry of 0 marks an unassigned byte, which is returned as the code unit of the same
    // value.
    return ch ? ch : static_cast<char16_t>(byte);
  }
  return byte;
}

char ToCp1252(char16_t ch, char fallback) {
  // Any other code unit is searched for in the table, and its index gives the byte. A unit not
  // found there gets the fallback.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<char>(ch);
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == ch && ch != 0) return static_cast<char>(0x80 + i);
  }
  return fallback;
}

std::string Utf16ToCp1252(std::u16string_view text, char fallback) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t ch = text[i];
    // A surrogate pair is one character with no 8-bit form.
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      out += fallback;
      continue;
    }
    out += ToCp1252(ch, fallback);
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += FromCp1252(static_cast<unsigned char>(b));
  return out;
}

// Only a..z change; every other letter, accented ones included, stays as it is.
char16_t AsciiUpper(char16_t ch) { return (ch >= u'a' && ch <= u'z') ? ch - 32 : ch; }

std::u16string AsciiUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& ch : out) ch = AsciiUpper(ch);
  return out;
}

std::string TerminalSafeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C0 controls and DEL are written as \x plus two hex digits, so ESC (0x1B) becomes \x1b.
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080-U+009F: the 8-bit control characters, CSI (U+009B) among them.
      const auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace qmk::platform
