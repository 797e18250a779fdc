/*
 * Upper-cases single UTF-16 code units with the C library's towupper_l in a C.UTF-8 locale, and
 * builds case-blind equality and a file-manager ordering on that one mapping.
 */
#include "platform/case_fold.h"

#include <locale.h>
#include <wctype.h>

namespace qmk::platform {

namespace {
locale_t Utf8Locale() {
  // Made once on first use and kept for the program's life; when C.UTF-8 cannot be loaded it stays
  // null and non-ASCII units come back unchanged.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}
}  // namespace

char16_t UpperChar(char16_t ch) {
  if (ch < 0x80) return (ch >= u'a' && ch <= u'z') ? ch - 32 : ch;
  // Surrogate halves are not characters on their own, so they are left as they are.
  if (ch >= 0xD800 && ch <= 0xDFFF) return ch;
  locale_t loc = Utf8Locale();
  if (!loc) return ch;
  wint_t up = towupper_l(static_cast<wint_t>(ch), loc);
  // Only mappings that stay inside one UTF-16 code unit are taken.
  return up <= 0xFFFF ? static_cast<char16_t>(up) : ch;
}

std::u16string UpperText(std::u16string_view text) {
  std::u16string out(text);
  for (auto& ch : out) ch = UpperChar(ch);
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

int CompareNamesLocale(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t ua = UpperChar(a[i]), ub = UpperChar(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the names are equal case-blind and of equal length: "a" against "A" returns
  // -1 at the first differing unit.
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      // The same letter in both: lower case sorts first.
      bool aLower = UpperChar(a[i]) != a[i];
      bool bLower = UpperChar(b[i]) != b[i];
      if (aLower != bLower) return aLower ? -1 : 1;
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace qmk::platform
