/*
 * Checks the language files built into the program: finding them by name, the raw bytes of the
 * English file, its parsed sections and keys, and texts as GetLanguageText returns them. Builtin
 * fetches one built-in file and parses it with TTextTable::Parse, so a name that is not found
 * fails the test without stopping it. All data comes from the built-in files, so no file on disk
 * is needed.
 */
#include <gtest/gtest.h>

#include "localization/builtin_files.h"
#include "localization/language_text.h"
#include "localization/text_table.h"

using namespace qmk::localization;

namespace {

TTextTable Builtin(const char* name) {
  std::string_view content;
  EXPECT_TRUE(FindBuiltinFile(name, content)) << name;
  return TTextTable::Parse(content);
}

}  // namespace

TEST(BuiltinTexts, FilesAreFoundByNameWithoutRegardToCase) {
  std::string_view a, b;
  ASSERT_TRUE(FindBuiltinFile("english.ini", a));
  ASSERT_TRUE(FindBuiltinFile("ENGLISH.INI", b));
  // Equal pointers show that both spellings reach the same stored bytes rather than two copies.
  EXPECT_EQ(a.data(), b.data());
  // The whole name must match; leaving off the extension finds nothing.
  EXPECT_FALSE(FindBuiltinFile("english", a));
  // Ties the test to exactly five built-in files, so adding or removing one means changing this
  // count.
  EXPECT_EQ(BuiltinFileNames().size(), 5u);
}

TEST(BuiltinTexts, EnglishFileLayout) {
  std::string_view raw;
  ASSERT_TRUE(FindBuiltinFile("english.ini", raw));
  // Lines end with CR LF; sections are separated by an empty line.
  EXPECT_EQ(raw.substr(0, 24), "[1]\r\n//dialogs message\r\n");
  EXPECT_NE(raw.find("\r\n\r\n[2]\r\n//buttons and menu caption + hints\r\n"), std::string_view::npos);
  // The comment of the disc-space section stands just before its header.
  EXPECT_NE(raw.find("\r\n//DiscSpaceInfos ... HTM labels\r\n[27]\r\n"), std::string_view::npos);

  const TTextTable english = Builtin("english.ini");
  // Section names in file order. Numbers such as 5, 16 and 18 do not appear, and the file has no
  // section "0".
  const char* const sections[] = {"1",  "2",  "3",  "4",  "6",  "7",  "8",  "9",  "10", "11", "12",
                                  "13", "14", "15", "17", "19", "20", "23", "24", "25", "26", "27"};
  ASSERT_EQ(english.Sections().size(), std::size(sections));
  std::size_t keys = 0;
  for (std::size_t i = 0; i < english.Sections().size(); ++i) {
    EXPECT_EQ(english.Sections()[i].name, sections[i]);
    for (const auto& line : english.Sections()[i].lines) {
      if (line.isKey) {
        ++keys;
        EXPECT_FALSE(line.value.empty()) << sections[i] << "." << line.key;
      } else {
        EXPECT_EQ(line.text.substr(0, 2), "//");
      }
    }
  }
  // Total of key lines over all 22 sections.
  EXPECT_EQ(keys, 529u);
  // Section "0" is not in the English file, yet GetLanguageText("0", ...) answers below, so those
  // texts come from somewhere other than this file.
  EXPECT_TRUE(english.Read("0", "0").empty());
}

TEST(BuiltinTexts, TextsAsShownToTheUser) {
  struct TCase {
    const char* section;
    const char* key;
    const char* text;
  };
  const TCase cases[] = {
      {"0", "0", "Quillmark DVD Burning"},
      {"0", "3", "Quillmark DVD Burning"},
      {"1", "0", "Invalid name \"<#value>\"!!!"},
      {"3", "13", "Editing Language :"},
      {"11", "42", "Error ( <#error> )"},
      {"23", "22", "Import files from session N\xC2\xB0 <#session_number>"},
      {"27", "13", "<b><#percent_data></b> % D<br><b><#percent_audio></b> % A"},
      {"27", "17", "<#MB> / <#current_MB> MB DATA"},
  };
  // Placeholders such as <#value> come back as written; GetLanguageText does not fill them in.
  for (const auto& c : cases) {
    EXPECT_EQ(GetLanguageText(c.section, c.key), c.text) << c.section << "." << c.key;
  }
  const std::string updates = GetLanguageText("1", "8");
  // 48 is the 46 characters of the first sentence plus CR LF, so a value can span several lines.
  EXPECT_EQ(updates.substr(0, 48), "Quillmark can automatically check for updates.\r\n");
  EXPECT_NE(updates.find("by clickking Update button.\r\nYou can"), std::string::npos);
  const std::string overburn = GetLanguageText("11", "75");
  EXPECT_EQ(overburn.substr(0, 4), "\r\n\r\n");
  // Line breaks in the value come back as CR LF, and no percent sign remains in the text.
  EXPECT_EQ(GetLanguageText("0", "2").find('%'), std::string::npos);
  EXPECT_NE(GetLanguageText("0", "2").find("\r\n"), std::string::npos);
}
