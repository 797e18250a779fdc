#include "platform/text_codec.h"

#include <gtest/gtest.h>

using namespace qmk::platform;

TEST(TextCodec, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
  const std::string cases[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                               "emoji \xF0\x9F\x8E\xB5 note"};
  for (const auto& s : cases) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xB5").size(), 2u);
}

TEST(TextCodec, MalformedUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong NUL
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));             // encoded surrogate
}

TEST(TextCodec, CodePageFilesFallBackToWindows1252) {
  EXPECT_EQ(DecodeCodePageText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeCodePageText("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeCodePageText("\x80"), "\xE2\x82\xAC");  // euro sign
}

TEST(TextCodec, Windows1252ConversionUsesFallbackForUnrepresentable) {
  EXPECT_EQ(Utf16ToCp1252(u"\u00E9\u20AC\u65E5x"), std::string("\xE9\x80_x"));
  EXPECT_EQ(Utf16ToCp1252(u"\U0001F3B5"), "_");
  EXPECT_EQ(Cp1252ToUtf16("\x9F"), u"\u0178");
}
