/*
 * Tests TTextTable parsing and writing of sectioned key=value language files, the percent-escape
 * decoder, placeholder filling from "<#name>=value" lists, and byte decoding chosen by the
 * language's code page. Lookups match section names case-insensitively, and the first occurrence
 * of a section or key wins.
 */
#include "localization/text_table.h"

#include <gtest/gtest.h>

#include "localization/code_pages.h"
#include "localization/text_escapes.h"

using namespace qmk::localization;

TEST(TextTable, ReadingRules) {
  // Lines before the first section are dropped. Spaces around section names, keys and values are
  // trimmed, and a value runs from the first '='. Lines starting with "//" or ";" and lines
  // without '=' are not keys, and CR, LF or CRLF each end a line.
  const std::string file =
      "key=before any section\r\n"
      "[ 11 ]\r\n"
      "//warning messages\r\n"
      "; a comment = not a key\r\n"
      "   42   =   Error ( <#error> )   \r\n"
      "43=a=b=c\r\n"
      "\r\n"
      "44=\r\n"
      "just text\r\n"
      "[Errors]\n"
      "1024=lf only\r"
      "1025=cr only\r\n";
  const TTextTable t = TTextTable::Parse(file);
  ASSERT_EQ(t.Sections().size(), 2u);
  EXPECT_EQ(t.Sections()[0].name, "11");
  EXPECT_EQ(t.Read("11", "42"), "Error ( <#error> )");
  EXPECT_EQ(t.Read("11", "43"), "a=b=c");
  EXPECT_EQ(t.Read("11", "44"), "");
  EXPECT_EQ(t.Read("11", "; a comment "), "");
  EXPECT_EQ(t.Read("11", "just text"), "");
  EXPECT_EQ(t.Read("ERRORS", "1024"), "lf only");
  EXPECT_EQ(t.Read("errors", "1025"), "cr only");
  EXPECT_EQ(t.Read("", "key"), "");
  // The comment line stays in the table (a written file keeps it).
  EXPECT_EQ(t.Sections()[0].lines.front().text, "//warning messages");
  // Writing uses CRLF and trims only the outer blanks of a line. It drops the line before the
  // first section and the empty source lines, and ends each section with one blank line.
  EXPECT_EQ(t.Serialize(),
            "[11]\r\n//warning messages\r\n42   =   Error ( <#error> )\r\n43=a=b=c\r\n44=\r\njust text\r\n\r\n"
            "[Errors]\r\n1024=lf only\r\n1025=cr only\r\n\r\n");
}

TEST(TextTable, FirstSectionAndFirstKeyWin) {
  // The second "0" key and the whole repeated [1] section are ignored.
  const TTextTable t = TTextTable::Parse("[1]\n0=first\n0=second\n[1]\n5=later section\n");
  EXPECT_EQ(t.Read("1", "0"), "first");
  EXPECT_EQ(t.Read("1", "5"), "");
}

TEST(TextTable, AnsiFilesReadAsWindows1252AndUtf8AsIs) {
  // Bytes that are not valid UTF-8 are converted as Windows-1252, while valid UTF-8 input is kept
  // as it is.
  EXPECT_EQ(TTextTable::Parse("[1]\n0=Gr\xFC\xDF" "e \x80\n").Read("1", "0"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(TTextTable::Parse("[1]\n0=N\xC2\xB0 1\n").Read("1", "0"), "N\xC2\xB0 1");
}

TEST(TextEscapes, DecodedInTheirOrderIgnoringCase) {
  struct TCase {
    const char* in;
    const char* out;
  };
  // %0D and %0A are decoded before %25 in any letter case, so "%250A" yields a literal "%0A"
  // rather than a line feed. Percent signs outside these escapes stay untouched.
  const TCase cases[] = {
      {"Line1%0D%0ALine2", "Line1\r\nLine2"},
      {"Line1%0d%0aLine2", "Line1\r\nLine2"},
      {"100%25", "100%"},
      {"%250A", "%0A"},
      {"%250D%25", "%0D%"},
      {"0D0A no percent", "0D0A no percent"},
      {"50% off %", "50% off %"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeLanguageEscapes(c.in), c.out) << c.in;
}

TEST(TextEscapes, PlaceholdersFillInListOrder) {
  struct TCase {
    const char* text;
    std::vector<std::string> values;
    const char* out;
  };
  // Each entry is split at its first '=' and applied in list order, with the tag matched ignoring
  // case. A value that contains a later entry's tag is filled in by that entry, as in "7.mp3 7".
  // Inserted text is not rescanned for the same entry, so "<#a>=<#a><#a>" only doubles. Entries
  // without '=' and tags with no matching entry are left unchanged, and escapes are not decoded
  // here.
  const TCase cases[] = {
      {"File <#filename> (<#FILENAME>)", {"<#filename>=a.txt"}, "File a.txt (a.txt)"},
      {"Path <#file>", {"<#file>=/x/a=b.iso"}, "Path /x/a=b.iso"},
      {"<#filename> <#value>", {"<#filename>=<#value>.mp3", "<#value>=7"}, "7.mp3 7"},
      {"<#value> <#filename>", {"<#value>=<#filename>", "<#filename>=x"}, "x x"},
      {"Kept <#missing> %0A", {"<#other>=1", "no equals sign"}, "Kept <#missing> %0A"},
      {"<#a><#a>", {"<#a>=<#a><#a>"}, "<#a><#a><#a><#a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.text, c.values), c.out) << c.text;
}

TEST(CodePages, LanguageFilesReadInTheirLanguagesCodePage) {
  struct TCase {
    const char* language;
    std::string bytes;
    std::string text;
  };
  // The code page follows the language name, ignoring case and a "_" suffix; unknown names such as
  // KLINGON or RUSSIANX use 1252. Input that is already valid UTF-8 is kept, and an undefined byte
  // or a cut-off double-byte character becomes the replacement character.
  const TCase cases[] = {
      {"RUSSIAN", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"russian_2", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"Japanese", "\x83\x65\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      {"POLISH", "\xB3\xF3\xBF", "\xC5\x82\xC3\xB3\xC5\xBC"},
      {"GERMAN", "\xFC", "\xC3\xBC"},
      {"KLINGON", "\xFC", "\xC3\xBC"},
      // Already UTF-8: taken as it is, whatever the language.
      {"RUSSIAN", "\xC3\xBC", "\xC3\xBC"},
      // Undefined byte of Windows-1253, and a double-byte character cut off.
      {"HELLENIC", "a\xAA" "b", "a\xEF\xBF\xBD" "b"},
      {"JAPANESE", "x\x83", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeLanguageFileBytes(c.bytes, c.language), c.text) << c.language;
    // Parse with a language name decodes values in that language's code page, exactly as
    // DecodeLanguageFileBytes does.
    EXPECT_EQ(TTextTable::Parse("[1]\r\n0=" + c.bytes + "\r\n", c.language).Read("1", "0"), c.text) << c.language;
  }
  EXPECT_EQ(CodePageOfLanguage("RUSSIANX"), 1252);
}
