/*
 * Implements the ASCII-only text helpers behind language lookups. ReplaceIgnoringCase is the one
 * scanner that both escape decoding and placeholder filling call, once per escape or entry.
 */
#include "localization/text_escapes.h"

namespace qmk::localization {

namespace {

// Only ASCII letters change, so UTF-8 bytes above 127 compare exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string ReplaceIgnoringCase(std::string_view text, std::string_view from, std::string_view to) {
  // A pattern longer than the text cannot match, so the text is copied as it is.
  if (from.empty() || from.size() > text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= from.size() && EqualsIgnoringCase(text.substr(i, from.size()), from)) {
      out.append(to);
      // Skipping past the match means inserted text is never rescanned: replacing "a" by "aa" in
      // "aa" gives "aaaa".
      i += from.size();
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::string DecodeLanguageEscapes(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out = ReplaceIgnoringCase(text, "%0D", "\r");
  out = ReplaceIgnoringCase(out, "%0A", "\n");
  // "%25" comes last, so a decoded "%" cannot start a new escape.
  return ReplaceIgnoringCase(out, "%25", "%");
}

std::string FillPlaceholders(std::string_view text, const std::vector<std::string>& values) {
  std::string out(text);
  for (const auto& entry : values) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    out = ReplaceIgnoringCase(out, std::string_view(entry).substr(0, eq), std::string_view(entry).substr(eq + 1));
  }
  return out;
}

}  // namespace qmk::localization
