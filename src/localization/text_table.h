// One language file in memory: an ordered list of sections, each an ordered
// list of lines. Key lines ("key=value") are found by key; every other line
// inside a section (comments begin with "//") is kept but never matches.
//
// Reading rules, line by line: blanks at both ends are removed; empty lines
// and lines beginning with ";" are dropped; "[name]" opens a section (name
// trimmed); lines before the first section are dropped. A key is the trimmed
// text before the first "=", its value the trimmed text after it. Section and
// key names compare ignoring case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

class TTextTable {
 public:
  struct TLine {
    std::string text;   // the whole trimmed line
    std::string key;    // empty for lines that are not key lines
    std::string value;  // the trimmed text after the first "="
    bool isKey = false;
  };
  struct TSection {
    std::string name;
    std::vector<TLine> lines;
  };

  // Parses file bytes: UTF-8 when well-formed, else the code page of
  // `languageName` (Windows-1252 when empty or unknown; code_pages.h). Lines
  // end with CR LF, LF or CR. Never fails; any bytes give some table.
  static TTextTable Parse(std::string_view bytes, std::string_view languageName = {});

  // The value of `key` in the first section named `section` (first matching
  // line), or empty when there is none.
  std::string Read(std::string_view section, std::string_view key) const;

  // The file form: each section as its bracketed header, its lines and an
  // empty line; lines end with CR LF.
  std::string Serialize() const;

  const std::vector<TSection>& Sections() const { return sections_; }
  bool Empty() const { return sections_.empty(); }
  void Clear() { sections_.clear(); }

 private:
  std::vector<TSection> sections_;
};

}  // namespace qmk::localization
