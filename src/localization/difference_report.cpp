/*
 * Builds and saves the report of the English texts a translation still lacks. The English table
 * drives the walk, so keys that exist only in the translation never appear. The lines are joined
 * with CR LF and written next to the language files.
 */
#include "localization/difference_report.h"

#include "config/config_file.h"
#include "config/config_table.h"
#include "localization/language_folder.h"
#include "localization/language_tables.h"

namespace qmk::localization {

std::vector<std::string> BuildDifferenceReport(const TTextTable& english,
                                               const TTextTable& translation) {
  std::vector<std::string> lines;
  for (const auto& section : english.Sections()) {
    bool untranslated = false;
    for (const auto& line : section.lines) {
      if (!line.isKey) continue;
      // Values are read trimmed, so a value of blanks only is empty here.
      if (!translation.Read(section.name, line.key).empty()) continue;
      // The header is added once, just before the section's first missing key.
      if (!untranslated) lines.push_back("[" + section.name + "]");
      untranslated = true;
      // Carries the English text, for example key "5" with value "Open" becomes "5=Open".
      lines.push_back(line.key + "=" + line.value);
    }
    if (!untranslated) lines.push_back("Section [" + section.name + "] OK");
    lines.emplace_back();
  }
  return lines;
}

std::string DifferenceReportText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string DifferenceReportFileName(std::string_view name) {
  return "Differences_" + std::string(name) + ".txt";
}

bool WriteDifferenceReport(const TLanguageTables& tables, std::string_view selectedName,
                           std::string& reportPath) {
  const std::string name = config::UpperAscii(selectedName);
  // Nothing is compared for an empty name or for ENGLISH.
  if (name.empty() || name == kEnglishLanguageName) return false;
  const std::string folder = tables.LanguagesFolder();
  const std::string path = FindLanguageFile(folder, name);
  std::string bytes;
  // A language without a file gives an empty path, and that fails here as well.
  if (!ReadLanguageFile(path, bytes)) return false;

  const std::string report = DifferenceReportText(
      BuildDifferenceReport(tables.EnglishTable(), TTextTable::Parse(bytes, name)));
  const std::string target = folder + DifferenceReportFileName(name);
  if (!config::WriteFileAtomically(target, report)) return false;
  // reportPath is set only after the write succeeded.
  reportPath = target;
  return true;
}

std::string DifferenceReportMessage(const TLanguageTables& tables, const std::string& reportPath) {
  return tables.GetLanguageText("3", "104") + "\r\r" + reportPath;
}

}  // namespace qmk::localization
