/*
 * Tests the number renderings: a byte count shown in bytes, KB, MB, GB and an automatically chosen
 * unit, half-to-even rounding, splitting a duration into its parts, the process-wide default
 * number format, and fixed-decimal output. The placeholder lists from SizeValues and
 * DurationValues are checked through FillPlaceholders, which shows that the two families feed
 * language texts.
 */
#include "localization/renderings.h"

#include <gtest/gtest.h>

#include "localization/text_escapes.h"

using namespace qmk::localization;

namespace {
// Going by the expected texts, the first field is the thousands separator and the second is the
// decimal separator.
const TNumberFormat kEnglish{",", "."};
const TNumberFormat kGerman{".", ","};
}  // namespace

TEST(Renderings, SizeFamily) {
  struct TCase {
    std::uint64_t bytes;
    const TNumberFormat* format;
    const char* b;
    const char* kb;
    const char* mb;
    const char* gb;
    const char* automatic;
  };
  // KB rounds up: 1025 bytes gives 2 KB. MB and GB show two decimals. The automatic unit stays in
  // KB until the value exceeds 1024 KB, then uses MB, then GB once that is reached. In the German
  // case 1234567 / 1024 = 1205.6 rounds up to 1.206 KB, and 1.177 MB shows as 1,18.
  const TCase cases[] = {
      {0, &kEnglish, "0 bytes", "0 KB", "0.00 MB", "0.00 GB", "0 KB"},
      {1, &kEnglish, "1 bytes", "1 KB", "0.00 MB", "0.00 GB", "1 KB"},
      {1024, &kEnglish, "1,024 bytes", "1 KB", "0.00 MB", "0.00 GB", "1 KB"},
      {1025, &kEnglish, "1,025 bytes", "2 KB", "0.00 MB", "0.00 GB", "2 KB"},
      // Exactly 1024 KB is not above 1024: still shown in KB.
      {1048576, &kEnglish, "1,048,576 bytes", "1,024 KB", "1.00 MB", "0.00 GB", "1,024 KB"},
      {1048577, &kEnglish, "1,048,577 bytes", "1,025 KB", "1.00 MB", "0.00 GB", "1.00 MB"},
      {5368709120ULL, &kEnglish, "5,368,709,120 bytes", "5,242,880 KB", "5,120.00 MB", "5.00 GB", "5.00 GB"},
      // GB is the largest unit.
      {5497558138880ULL, &kEnglish, "5,497,558,138,880 bytes", "5,368,709,120 KB", "5,242,880.00 MB",
       "5,120.00 GB", "5,120.00 GB"},
      {1234567, &kGerman, "1.234.567 bytes", "1.206 KB", "1,18 MB", "0,00 GB", "1,18 MB"},
  };
  for (const auto& c : cases) {
    const TSizeTexts t = RenderSize(c.bytes, *c.format);
    EXPECT_EQ(t.bytes, c.b) << c.bytes;
    EXPECT_EQ(t.kiloBytes, c.kb) << c.bytes;
    EXPECT_EQ(t.megaBytes, c.mb) << c.bytes;
    EXPECT_EQ(t.gigaBytes, c.gb) << c.bytes;
    EXPECT_EQ(t.automatic, c.automatic) << c.bytes;
  }
  EXPECT_EQ(FillPlaceholders("<#SizeAuto> (<#SizeByte>)", SizeValues(1048577, kEnglish)),
            "1.00 MB (1,048,577 bytes)");
}

TEST(Renderings, RoundHalfToEven) {
  // Exact halves go to the even neighbour, both positive and negative; values off the half, such
  // as 2.4999, 2.5001 and -2.6, go to the nearest integer.
  const std::pair<double, std::int64_t> cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0},
                                                  {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}};
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(Renderings, DurationFamily) {
  struct TCase {
    double seconds;
    TDurationParts parts;
  };
  // totalSeconds and totalMinutes round half-to-even: 91.5 s gives 92, and 150 s is 2.5 min, which
  // gives 2. minutes and seconds split the truncated whole seconds, so 4799.75 s gives 79:59 even
  // though totalSeconds is 4800. A fractional 62.5 ms rounds to 62.
  const TCase cases[] = {
      {0.0, {0, 0, 0, 0, 0}},
      {90.5, {2, 90, 1, 30, 500}},
      {91.5, {2, 92, 1, 31, 500}},
      {150.0, {2, 150, 2, 30, 0}},   // 2.5 minutes round to 2
      {210.0, {4, 210, 3, 30, 0}},   // 3.5 minutes round to 4
      {10.0625, {0, 10, 0, 10, 62}},  // 62.5 ms round to 62
      {10.1875, {0, 10, 0, 10, 188}},
      {4799.75, {80, 4800, 79, 59, 750}},
  };
  for (const auto& c : cases) {
    const TDurationParts p = SplitDuration(c.seconds);
    EXPECT_EQ(p.totalMinutes, c.parts.totalMinutes) << c.seconds;
    EXPECT_EQ(p.totalSeconds, c.parts.totalSeconds) << c.seconds;
    EXPECT_EQ(p.minutes, c.parts.minutes) << c.seconds;
    EXPECT_EQ(p.seconds, c.parts.seconds) << c.seconds;
    EXPECT_EQ(p.milliSeconds, c.parts.milliSeconds) << c.seconds;
  }
  EXPECT_EQ(FillPlaceholders("<#Minutes>:<#Seconds>.<#MSeconds> (<#TotalMinutes> min, <#TotalSeconds> s)",
                             DurationValues(90.5)),
            "1:30.500 (2 min, 90 s)");
}

TEST(Renderings, DefaultFormatCanBeSetOnce) {
  // The default format is process-wide, so it is restored afterwards to keep other tests
  // unaffected; the one-argument SizeValues reads it.
  const TNumberFormat saved = DefaultNumberFormat();
  SetDefaultNumberFormat(kGerman);
  EXPECT_EQ(SizeValues(1234567)[0], "<#SizeByte>=1.234.567 bytes");
  SetDefaultNumberFormat(saved);
}

TEST(Renderings, FixedDecimalsRoundHalfAwayFromZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      // 2,295,104 free sectors of a DVD+R: 4482.625 MByte exactly.
      {2295104 * 2048.0 / 1048576.0, "4,482.63"},
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {1234567.004, "1,234,567.00"},
      {0.0, "0.00"},
  };
  // FormatFixed rounds halves away from zero, unlike RoundHalfEven: 4482.625 becomes 4,482.63 and
  // -0.125 becomes -0.13.
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, 2, kEnglish), c.text) << c.value;
}
