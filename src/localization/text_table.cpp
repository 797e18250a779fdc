/*
 * Turns language file bytes into a TTextTable, looks values up by linear scan, and writes the
 * table back. Because each line keeps its trimmed text, Serialize rebuilds sections and lines in
 * order. It leaves out the dropped blank and ";" lines and anything before the first section.
 */
#include "localization/text_table.h"

#include "localization/text_escapes.h"
#include "localization/code_pages.h"

namespace qmk::localization {

TTextTable TTextTable::Parse(std::string_view bytes, std::string_view languageName) {
  const std::string text = DecodeLanguageFileBytes(bytes, languageName);
  TTextTable table;
  TSection* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      table.sections_.push_back(TSection{std::string(TrimBlanks(line.substr(1, line.size() - 2))), {}});
      // current always points at the newest section; it is taken again after each push_back, which
      // may move the vector's elements.
      current = &table.sections_.back();
      continue;
    }
    if (!current) continue;
    TLine entry;
    entry.text = std::string(line);
    const std::size_t eq = line.find('=');
    // Without "=" the line stays a non-key line whose text is kept for Serialize; "a = b = c"
    // gives key "a" and value "b = c".
    if (eq != std::string_view::npos) {
      entry.isKey = true;
      entry.key = std::string(TrimBlanks(line.substr(0, eq)));
      entry.value = std::string(TrimBlanks(line.substr(eq + 1)));
    }
    current->lines.push_back(std::move(entry));
  }
  return table;
}

std::string TTextTable::Read(std::string_view section, std::string_view key) const {
  for (const auto& s : sections_) {
    if (!EqualsIgnoringCase(s.name, section)) continue;
    for (const auto& line : s.lines) {
      if (line.isKey && EqualsIgnoringCase(line.key, key)) return line.value;
    }
    // A matching section without the key ends the search, so later sections of the same name are
    // never read.
    return {};
  }
  return {};
}

std::string TTextTable::Serialize() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const auto& line : s.lines) out += line.text + "\r\n";
    out += "\r\n";
  }
  return out;
}

}  // namespace qmk::localization
