/*
 * Turns the bytes of a language file into UTF-8 text. Valid UTF-8 passes through unchanged.
 * Otherwise the language name picks a Windows code page from a fixed table, and iconv converts
 * from that page. Windows-1252 goes to the platform codec, both as the default and as the fallback
 * when iconv has no converter for the page.
 */
#include "localization/code_pages.h"

#include <iconv.h>

#include <cerrno>

#include "localization/text_escapes.h"
#include "platform/text_codec.h"

namespace qmk::localization {

namespace {

struct TLanguageCodePage {
  const char* name;
  int codePage;
};

// The languages whose translations are known to come in a code page other
// than Windows-1252.
const TLanguageCodePage kLanguageCodePages[] = {
    {"CHINESEBIG5", 950}, {"CHINESEGB", 936},  {"JAPANESE", 932},   {"KOREAN", 949},
    {"HEBREW", 1255},     {"ARABIC", 1256},    {"HELLENIC", 1253},  {"GREEK", 1253},
    {"TURKISH", 1254},    {"LITHUANIAN", 1257}, {"RUSSIAN", 1251},  {"UKRAINIAN", 1251},
    {"BELARUSSIAN", 1251}, {"MACEDONIAN", 1251}, {"SERBIAN", 1251}, {"BULGARIAN", 1251},
    {"CZECH", 1250},      {"SLOVAK", 1250},    {"SLOVENIAN", 1250}, {"POLISH", 1250},
    {"MAGYAR", 1250},     {"ROMANA", 1250},    {"CROATIAN", 1250},  {"CROATIAN_FUN", 1250},
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

// Entries are tried in table order and the first hit wins. A name counts when it matches exactly
// or when it is a known name followed by "_". For example, "RUSSIAN_2" is longer than "RUSSIAN"
// (7), has '_' at index 7, and gives 1251.
int CodePageOfLanguage(std::string_view languageName) {
  for (const auto& entry : kLanguageCodePages) {
    const std::string_view name = entry.name;
    if (EqualsIgnoringCase(languageName, name)) return entry.codePage;
    if (languageName.size() > name.size() && languageName[name.size()] == '_' &&
        EqualsIgnoringCase(languageName.substr(0, name.size()), name)) {
      return entry.codePage;
    }
  }
  return 1252;
}

std::string DecodeCodePage(std::string_view bytes, int codePage) {
  if (codePage == 1252) return platform::DecodeCodePageText(bytes);
  // The iconv name is "CP" followed by the number, for example "CP1251".
  const std::string from = "CP" + std::to_string(codePage);
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return platform::DecodeCodePageText(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[4096];
  // Converts through a 4096-byte buffer. Each pass appends whatever iconv produced before it
  // stopped, even when it stopped on an error.
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    // A successful return means all the remaining input was converted.
    if (rc != static_cast<std::size_t>(-1)) break;
    // E2BIG only means the buffer filled up; the loop runs again with a fresh buffer.
    if (errno == E2BIG) continue;
    // A byte the code page does not define, or a sequence cut off at the end.
    out += kReplacement;
    // Skips exactly one byte at the failing position, then resets the converter's shift state
    // before resuming. Each bad byte therefore yields one U+FFFD.
    ++in;
    --inLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return out;
}

std::string DecodeLanguageFileBytes(std::string_view bytes, std::string_view languageName) {
  if (platform::IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCodePage(bytes, CodePageOfLanguage(languageName));
}

}  // namespace qmk::localization
