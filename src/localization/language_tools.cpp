/*
 * Implements the language page's tools on a TLanguageTables. Each tool takes the name in upper
 * case, finds it in the languages folder, asks its question through the caller's TAskYesNo with
 * texts from section 3, and then writes or removes files there. Creating and saving both end with
 * SetLanguage(name, true), so the new or edited file is read again and the choice is persisted. A
 * failed write returns before that call, so the selection is left unchanged.
 */
#include "localization/language_tools.h"

#include <unistd.h>

#include "config/config_file.h"
#include "config/config_table.h"
#include "localization/code_pages.h"
#include "localization/language_folder.h"
#include "localization/language_tables.h"

namespace qmk::localization {

namespace {

// The editor hands over its lines; the file keeps the CR LF line ends of
// language files, with every line ended.
std::string WithCrLfLines(std::string_view text) {
  // Each CR LF, LF or lone CR ends one line, and a final line without an end still gets CR LF, so
  // "a\nb" becomes "a\r\nb\r\n" and empty text stays empty.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(pos, end - pos));
    out += "\r\n";
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return out;
}

}  // namespace

std::string CreateLanguageFromEnglish(TLanguageTables& tables, std::string_view typedName,
                                      const TAskYesNo& ask) {
  const std::string name = NormalizeLanguageName(typedName);
  if (!IsAcceptableLanguageName(name)) return {};
  const std::string folder = tables.LanguagesFolder();
  if (!FindLanguageFile(folder, name).empty()) {
    // A null `ask` counts as No, so an existing file is never replaced without a question.
    if (!ask || !ask(tables.GetLanguageText("3", "18") + name)) return {};
  }
  if (!ReplaceLanguageFile(folder, name, ".ini", tables.EnglishTable().Serialize())) return {};
  tables.SetLanguage(name, true);
  return name;
}

bool DeleteLanguage(const TLanguageTables& tables, std::string_view selectedName,
                    const TAskYesNo& ask) {
  const std::string name = config::UpperAscii(selectedName);
  if (name.empty() || name == kEnglishLanguageName) return false;
  if (!ask || !ask(tables.GetLanguageText("3", "15") + name)) return false;
  const auto files = FindLanguageFiles(tables.LanguagesFolder(), name);
  bool removed = false;
  // Every spelling is tried even after a failure; `removed` is true when at least one unlink
  // succeeded.
  for (const auto& file : files) removed = (::unlink(file.c_str()) == 0) || removed;
  return removed;
}

bool ReadLanguageForEditing(const TLanguageTables& tables, std::string_view name,
                            std::string& text) {
  const std::string upper = config::UpperAscii(name);
  const std::string path = FindLanguageFile(tables.LanguagesFolder(), upper);
  std::string bytes;
  if (!ReadLanguageFile(path, bytes)) return false;
  text = DecodeLanguageFileBytes(bytes, upper);
  return true;
}

std::string LanguageEditorCaption(const TLanguageTables& tables, std::string_view name) {
  return tables.GetLanguageText("3", "13") + config::UpperAscii(name);
}

std::string LanguageEditorSaveQuestion(const TLanguageTables& tables, std::string_view name) {
  return tables.GetLanguageText("3", "14") + config::UpperAscii(name);
}

bool SaveEditedLanguage(TLanguageTables& tables, std::string_view name, std::string_view text) {
  const std::string upper = config::UpperAscii(name);
  // Rejects names that would leave the languages folder through a slash, before anything is
  // written.
  if (upper.empty() || upper.find('/') != std::string::npos) return false;
  if (!ReplaceLanguageFile(tables.LanguagesFolder(), upper, ".INI", WithCrLfLines(text)))
    return false;
  tables.SetLanguage(upper, true);
  return true;
}

}  // namespace qmk::localization
