// The comparison of a translation with the built-in English texts: a text
// file "Differences_<NAME>.txt" in the languages folder that lists, section by
// section, exactly the texts that still show in English, in a form that can
// be pasted into the translation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "localization/text_table.h"

namespace qmk::localization {

class TLanguageTables;

// The report's lines. For each English section in order: when some of its
// keys have no text in the translation (missing, empty or only blanks), the
// header "[section]" and, per such key, "key=English text"; otherwise
// "Section [section] OK". Each section ends with an empty line. Lines of the
// English section that are not key lines (comments) are skipped.
std::vector<std::string> BuildDifferenceReport(const TTextTable& english,
                                               const TTextTable& translation);

// The report's file form: every line ended by CR LF.
std::string DifferenceReportText(const std::vector<std::string>& lines);

// "Differences_" + name + ".txt".
std::string DifferenceReportFileName(std::string_view name);

// Compares the language `selectedName` (any case) of the tables' languages
// folder with English and saves the report there, replacing an older one;
// `reportPath` receives its full path. False, and nothing written, for
// ENGLISH, a language without a file, a file that cannot be read, or a
// report that cannot be saved.
bool WriteDifferenceReport(const TLanguageTables& tables, std::string_view selectedName,
                           std::string& reportPath);

// The message shown after saving: key 3.104, two carriage returns, the path.
std::string DifferenceReportMessage(const TLanguageTables& tables, const std::string& reportPath);

}  // namespace qmk::localization
