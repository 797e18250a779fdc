/*
 * Checks the text conversions in qmk::platform against fixed byte strings. UTF-8 and UTF-16
 * convert both ways without loss, and malformed UTF-8 decodes to U+FFFD. Code-page text is read as
 * UTF-8 when valid and as Windows-1252 otherwise, and _ stands in for characters Windows-1252
 * lacks. Paths keep every byte through UTF-16 by carrying invalid bytes as lone low surrogates,
 * while names read such bytes as Windows-1252.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

using namespace qmk::platform;

TEST(TextCodec, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
  const std::string cases[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                               "emoji \xF0\x9F\x8E\xB5 note"};
  for (const auto& s : cases) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
  // A four-byte sequence needs two UTF-16 units, a surrogate pair, so the size is 2, not 1.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xB5").size(), 2u);
}

TEST(TextCodec, MalformedUtf8BecomesReplacementCharacter) {
  // Each invalid byte gives one U+FFFD and decoding resumes at the next byte, so the trailing b
  // survives.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  // An overlong form is rejected byte by byte, so two bytes give two replacement characters.
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong NUL
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));             // encoded surrogate
}

TEST(TextCodec, CodePageFilesFallBackToWindows1252) {
  // Input that is already valid UTF-8 is returned unchanged; only otherwise is each byte read as
  // Windows-1252.
  EXPECT_EQ(DecodeCodePageText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeCodePageText("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeCodePageText("\x80"), "\xE2\x82\xAC");  // euro sign
}

TEST(TextCodec, Windows1252ConversionUsesFallbackForUnrepresentable) {
  // Each character the code page cannot hold becomes one underscore, while the first two map to
  // their single bytes.
  EXPECT_EQ(Utf16ToCp1252(u"\u00E9\u20AC\u65E5x"), std::string("\xE9\x80_x"));
  // A surrogate pair counts as one character and gives a single underscore, not two.
  EXPECT_EQ(Utf16ToCp1252(u"\U0001F3B5"), "_");
  EXPECT_EQ(Cp1252ToUtf16("\x9F"), u"\u0178");
}

TEST(TextCodec, PathBytesSurviveTheTripThroughUtf16) {
  const std::string cases[] = {"bad\xFF\xFE.txt",
                               "caf\xE9/Gr\xC3\xBC\xC3\x9F"
                               "e",
                               "\xED\xA0\x80x",
                               "emoji \xF0\x9F\x8E\xB5\x80",
                               "\xC3",
                               "plain/path"};
  for (const auto& s : cases) EXPECT_EQ(Utf16ToPath(PathToUtf16(s)), s) << s;
  // An invalid byte maps to the lone low surrogate 0xDC00 plus its value, so 0xFF gives 0xDCFF,
  // and the round trips above turn it back into the same byte.
  EXPECT_EQ(PathToUtf16("a\xFF"), u"a\xDCFF");
  // Well-formed text keeps its ordinary form; lone surrogates elsewhere still become U+FFFD.
  EXPECT_EQ(Utf16ToPath(u"Gr\u00FC\U0001F3B5"), Utf16ToUtf8(u"Gr\u00FC\U0001F3B5"));
}

TEST(TextCodec, NamesFromPathBytesReadInvalidBytesAsWindows1252) {
  EXPECT_EQ(NameFromBytes("bad\xFF\xFE.txt"), u"bad\u00FF\u00FE.txt");
  EXPECT_EQ(NameFromBytes("caf\xE9 Gr\xC3\xBC\xC3\x9F"
                          "e"),
            u"caf\u00E9 Gr\u00FC\u00DF"
            "e");
  // 0x81 has no Windows-1252 character, so it becomes an underscore rather than a control
  // character.
  EXPECT_EQ(NameFromBytes("\x80\x81"), u"\u20AC_");
  EXPECT_FALSE(HasControlCharacter(NameFromBytes("\x80\x81\x9F")));
  EXPECT_TRUE(HasControlCharacter(u"a\nb"));
  EXPECT_TRUE(HasControlCharacter(std::u16string(1, u'\0')));
  EXPECT_TRUE(HasControlCharacter(u"\u0085"));
  EXPECT_FALSE(HasControlCharacter(u"\u00A0 ok"));
}

// A name shown on a terminal cannot move the cursor, clear the screen or
// start a line of its own; every other character is shown as it is.
TEST(TextCodec, TerminalSafeTextEscapesControlCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"esc\x1b[2Jclear", "esc\\x1b[2Jclear"},
      {"two\nlines\r", "two\\x0alines\\x0d"},
      {"tab\tdel\x7f", "tab\\x09del\\x7f"},
      {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},  // UTF-8 stays
      {"latin-1 \xe9t\xe9", "latin-1 \xe9t\xe9"},
      {"cut \xc2", "cut \xc2"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(TerminalSafeText(text), shown) << shown;
}
