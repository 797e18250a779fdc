/*
 * Tests the difference report, which compares a translation table with English. Its text is
 * checked against golden files, WriteDifferenceReport is checked to write it beside the language
 * file and to refuse English, missing files and empty names, and the report is used to check that
 * every shipped translation is complete. Placeholders gathers the distinct <#...> tokens of a
 * value, so translated and English texts can be compared however their placeholders are ordered or
 * repeated.
 */
#include "localization/difference_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "../config/test_folder.h"
#include "config/config_file.h"
#include "localization/builtin_files.h"
#include "localization/language_tables.h"
#include "platform/text_codec.h"

using namespace qmk::localization;

namespace {

// QMK_SOURCE_DIR is a macro naming the source root, so the golden files are read from the source
// tree and not from the build folder.
const std::string kGolden = std::string(QMK_SOURCE_DIR) + "/tests/localization/golden/";

std::string ReadFixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(qmk::config::ReadWholeFile(kGolden + name, bytes)) << name;
  return bytes;
}

TTextTable BuiltinTable(const char* name) {
  std::string_view content;
  EXPECT_TRUE(FindBuiltinFile(name, content)) << name;
  return TTextTable::Parse(content);
}

std::set<std::string> Placeholders(const std::string& text) {
  // "[^>]*" stops at the first '>', so "<#a><#b>" yields two tokens, and a "<#" with no closing
  // '>' is not counted.
  static const std::regex placeholder("<#[^>]*>");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

const char* const kShippedTranslations[] = {"deutsch.ini", "francais.ini", "espanol.ini"};

}  // namespace

TEST(DifferenceReport, MatchesTheGoldenReports) {
  // A translation that stops before a whole section, a complete one (with a
  // section "0" and keys English does not have, which the report ignores) and
  // one whose values are empty or blanks only.
  const TTextTable english = TTextTable::Parse(ReadFixture("english_fixture.ini"));
  // Each name selects a fixture .ini and the golden report that DifferenceReportFileName derives
  // from the same name.
  for (const char* name : {"missing_section", "complete", "blanks"}) {
    const TTextTable translation = TTextTable::Parse(ReadFixture(std::string(name) + ".ini"));
    EXPECT_EQ(DifferenceReportText(BuildDifferenceReport(english, translation)),
              ReadFixture(DifferenceReportFileName(name)))
        << name;
  }
}

TEST(DifferenceReport, WrittenBesideTheLanguageAndRefusedForEnglishOrAMissingFile) {
  qmk::test::TTempFolder home;
  const std::string folder = home.Path() + "/";
  // No registry store is given; only the folder is used.
  TLanguageTables tables(folder, nullptr);
  const std::string translation = "[2]\r\n14=Daten brennen\r\n";
  // Written in binary mode so the CR LF line ends reach the file as written.
  std::ofstream(folder + "german.ini", std::ios::binary) << translation;

  std::string path;
  ASSERT_TRUE(WriteDifferenceReport(tables, "German", path));
  // The language name is upper-cased in the report's name, while the lowercase german.ini is still
  // found.
  EXPECT_EQ(path, folder + "Differences_GERMAN.txt");
  std::string written;
  ASSERT_TRUE(qmk::config::ReadWholeFile(path, written));
  EXPECT_EQ(written, DifferenceReportText(BuildDifferenceReport(tables.EnglishTable(),
                                                                TTextTable::Parse(translation))));
  // Keys English has and the translation lacks are listed with their English values, beginning
  // with section 1.
  EXPECT_EQ(written.rfind("[1]\r\n0=Invalid name \"<#value>\"!!!\r\n1=Name", 0), 0u);
  EXPECT_NE(written.find("\r\n[2]\r\n0=Fly Window\r\n"), std::string::npos);
  // 2.14 is translated, so it is left out of the report.
  EXPECT_EQ(written.find("14=Burn Data\r\n"), std::string::npos);
  EXPECT_EQ(DifferenceReportMessage(tables, path), "Differences file saved on:\r\r" + path);

  // A second run replaces the report.
  std::ofstream(folder + "german.ini", std::ios::binary) << tables.EnglishTable().Serialize();
  ASSERT_TRUE(WriteDifferenceReport(tables, "GERMAN", path));
  ASSERT_TRUE(qmk::config::ReadWholeFile(path, written));
  EXPECT_EQ(written.find("=", 0), std::string::npos);

  // Cleared so the refused calls below can be shown to leave the path untouched.
  path.clear();
  // Even with an ENGLISH.INI on disk, English gets no report.
  std::ofstream(folder + "ENGLISH.INI", std::ios::binary) << translation;
  EXPECT_FALSE(WriteDifferenceReport(tables, "english", path));
  EXPECT_FALSE(WriteDifferenceReport(tables, "KLINGON", path));
  EXPECT_FALSE(WriteDifferenceReport(tables, "", path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(folder + "Differences_ENGLISH.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder + "Differences_KLINGON.txt"));
}

TEST(ShippedTranslations, TranslateEveryEnglishTextAndKeepItsPlaceholders) {
  const TTextTable english = BuiltinTable("english.ini");
  for (const char* file : kShippedTranslations) {
    SCOPED_TRACE(file);
    std::string_view raw;
    ASSERT_TRUE(FindBuiltinFile(file, raw));
    // The program reads UTF-8; CR LF line ends as in every language file.
    EXPECT_TRUE(qmk::platform::IsValidUtf8(raw));
    // Every LF must follow a CR; the i > 0 test keeps raw[i - 1] in range for an LF at the first
    // byte.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\n') {
        ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "line feed at " << i;
      }
    }

    const TTextTable translation = TTextTable::Parse(raw);
    // For a complete translation the report holds only blank lines and one "Section [n] OK" line
    // per section.
    for (const auto& line : BuildDifferenceReport(english, translation)) {
      static const std::regex sectionOk(R"(Section \[[0-9]+\] OK)");
      if (!line.empty()) {
        EXPECT_TRUE(std::regex_match(line, sectionOk)) << line;
      }
    }

    // Same sections in the same order with the same comment lines, the same
    // keys, and in every value the placeholders of the English text.
    ASSERT_EQ(translation.Sections().size(), english.Sections().size());
    for (std::size_t s = 0; s < english.Sections().size(); ++s) {
      const auto& want = english.Sections()[s];
      const auto& have = translation.Sections()[s];
      EXPECT_EQ(have.name, want.name);
      ASSERT_EQ(have.lines.size(), want.lines.size()) << want.name;
      for (std::size_t i = 0; i < want.lines.size(); ++i) {
        const auto& w = want.lines[i];
        const auto& h = have.lines[i];
        if (!w.isKey) {
          EXPECT_EQ(h.text, w.text);
          continue;
        }
        EXPECT_EQ(h.key, w.key) << want.name;
        EXPECT_EQ(Placeholders(h.value), Placeholders(w.value))
            << want.name << "." << w.key << ": " << h.value;
      }
    }
    // Like English, the shipped translations carry no section "0".
    EXPECT_TRUE(translation.Read("0", "0").empty());
  }
}
