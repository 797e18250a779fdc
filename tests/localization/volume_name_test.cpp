/*
 * Tests expansion of volume-name patterns: each <#...> tag is replaced, ignoring case, from a
 * TVolumeNameValues holding an increment, file and folder counts and a broken-down time, while
 * unknown or unclosed tags are copied as they are. A second overload takes the increment from the
 * settings according to the volume kind.
 */
#include "localization/volume_name.h"

#include <gtest/gtest.h>

using namespace qmk::localization;

namespace {

// Fixed counts and time fields keep every expected name exact.
TVolumeNameValues Saturday() {
  TVolumeNameValues v;
  v.increment = 7;
  v.filesAdded = 12;
  v.foldersAdded = 3;
  v.now.tm_year = 2026 - 1900;
  v.now.tm_mon = 2;
  v.now.tm_mday = 7;
  v.now.tm_wday = 6;
  v.now.tm_hour = 9;
  v.now.tm_min = 5;
  v.now.tm_sec = 4;
  return v;
}

}  // namespace

TEST(VolumeName, TagsExpandIgnoringCase) {
  struct TCase {
    const char* pattern;
    const char* name;
  };
  const TCase cases[] = {
      {"Disc <#increment> <#dd><#mm><#yy>", "Disc 7 070326"},
      {"<#d>.<#m>.<#yyyy> <#h>:<#nn>:<#ss>", "7.3.2026 9:05:04"},
      {"<#hh>h<#n>m<#s>s", "09h5m4s"},
      {"<#ddd> <#dddd> <#mmm> <#mmmm>", "Sat Saturday Mar March"},
      {"<#DD><#Mm><#YY> <#Increment> <#FILES>/<#Directories>", "070326 7 12/3"},
      {"<#unknown> <#dd", "<#unknown> <#dd"},
      {"", ""},
  };
  const TVolumeNameValues values = Saturday();
  for (const auto& c : cases) EXPECT_EQ(ExpandVolumeName(c.pattern, values), c.name) << c.pattern;
}

TEST(VolumeName, KindChoosesItsIncrement) {
  qmk::config::TSettings settings;
  settings.SetInt("1.14", 41);
  settings.SetInt("1.29", 9);
  // Data uses the increment stored under "1.14" and Audio the one under "1.29"; the fourth
  // argument fills <#files>.
  EXPECT_EQ(ExpandVolumeName("D<#increment>", TVolumeKind::Data, settings, 0, 0), "D41");
  EXPECT_EQ(ExpandVolumeName("A<#increment> <#files>", TVolumeKind::Audio, settings, 5, 0), "A9 5");
}
