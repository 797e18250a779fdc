/*
 * Tests TSettings, the typed layer over TConfigTable: the full key list with its defaults, how
 * Apply parses and clamps stored values, how WriteTo writes them back, the upgrade check and
 * type-checked edits. It also covers placement of the main window from stored geometry and the
 * choice of the WAV folder. Env supplies a fixed environment whose folder, font, designed window
 * and version appear in the expected defaults.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "config/window_placement.h"
#include "test_folder.h"

using namespace qmk::config;

namespace {

// The designed window {10, 20, 800, 600} shows up in the defaults as 0.1 = 10, 0.0 = 20, 0.3 = 800
// and 0.2 = 600, and the folder "/opt/qmk" gives "/opt/qmk/wav/" for 1.34.
TSettingsEnvironment Env(const std::string& folder = "/opt/qmk") {
  TSettingsEnvironment env;
  env.programFolder = folder;
  env.screenFontName = "DejaVu Sans";
  env.designedMainWindow = {10, 20, 800, 600};
  env.programVersion = "2.0.1-BETA";
  return env;
}

// The defaults of every key, written out from the key tables of the program's
// documentation rather than from the code.
std::vector<std::pair<std::string, std::string>> ExpectedDefaults() {
  // Listed in table order, which the test compares position by position.
  std::vector<std::pair<std::string, std::string>> d = {
      {"0.0", "20"}, {"0.1", "10"}, {"0.2", "600"}, {"0.3", "800"}, {"0.4", "ENGLISH"}, {"0.5", "0"},
      {"0.6", "0"}, {"0.7", "0"}, {"0.8", "1"}, {"0.9", "0"}, {"0.10", "0"},
      {"0.12", "2;3;7;32;0;1;9;10;22;24;34;21;11"}, {"0.13", ""}, {"0.14", "0"}, {"0.15", "0"},
      {"0.16", "1"}, {"1.0", "1"}, {"1.1", "1"}, {"1.41", "1"}, {"1.42", "1"}, {"1.43", "0"},
      {"1.44", "0"}, {"1.45", "1"}, {"1.46", "0"}, {"1.47", "0"}, {"1.5", "32"}, {"1.6", "0"}, {"1.7", "0"}, {"1.11", "0"}, {"1.12", "1"},
      {"1.13", "Disc <#increment> <#dd><#mm><#yy>"}, {"1.14", "1"}, {"1.16", "1"}, {"1.17", "1"},
      {"1.20", "32"}, {"1.28", "Disc <#increment> <#dd><#mm><#yy>"}, {"1.29", "1"}, {"1.30", ""},
      {"1.31", ""}, {"1.32", ""}, {"1.33", "0"}, {"1.34", "/opt/qmk/wav/"}, {"1.35", "1"},
      {"1.36", "0"}, {"1.40", ""}, {"1.60", "0"}, {"2.0", ""}, {"2.1", "0"}, {"2.2", "0"}, {"2.3", "0"}, {"2.4", "0"}};
  // Twelve triples cover 3.0 to 3.35, each with defaults "0", "0", "1".
  for (int i = 0; i < 12; ++i) {
    d.push_back({"3." + std::to_string(3 * i), "0"});
    d.push_back({"3." + std::to_string(3 * i + 1), "0"});
    d.push_back({"3." + std::to_string(3 * i + 2), "1"});
  }
  const std::vector<std::pair<std::string, std::string>> rest = {
      {"4.0", "0"}, {"4.1", "0"}, {"4.2", "180"}, {"5.1", ""}, {"5.2", "0"}, {"5.3", "1"}, {"6.0", ""},
      {"7.2", ""}, {"8.0", "0"}, {"8.1", "Compilation Title"}, {"8.2", "1"}, {"8.3", "16777215"},
      {"8.4", "DejaVu Sans"}, {"8.5", "8"}, {"8.6", "0"}, {"8.7", "0"}, {"8.8", "0"}, {"8.9", "0"},
      {"8.10", "1"}, {"8.11", "0"}, {"8.12", "DejaVu Sans"}, {"8.13", "8"}, {"8.14", "16777215"},
      {"8.15", "0"}, {"8.16", "0"}, {"8.17", "0"}, {"8.18", "0"}, {"8.19", "0"}, {"8.20", "DejaVu Sans"},
      {"8.21", "8"}, {"8.22", "65535"}, {"8.23", "0"}, {"8.24", "0"}, {"8.25", "0"}, {"8.26", "0"},
      {"8.27", "0"}, {"8.28", "0"}};
  d.insert(d.end(), rest.begin(), rest.end());
  // Four groups of nine keys starting at 8.29, 8.38, 8.47 and 8.56 cover 8.29 to 8.64 with the
  // same nine defaults each.
  for (int first : {29, 38, 47, 56}) {
    const char* group[] = {"0", "0", "DejaVu Sans", "8", "16777215", "0", "0", "0", "0"};
    for (int i = 0; i < 9; ++i) d.push_back({"8." + std::to_string(first + i), group[i]});
  }
  const std::vector<std::pair<std::string, std::string>> tail = {
      {"8.65", "1"}, {"8.66", "1"}, {"8.67", "1"}, {"8.68", "16777215"}, {"8.69", ""},
      {"9.0", "-10000"}, {"9.1", "-10000"}};
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

}  // namespace

// A fresh TSettings already holds every default before any Apply.
TEST(Settings, EveryKeyHasItsDefaultInTableOrder) {
  const auto expected = ExpectedDefaults();
  const auto& keys = SettingKeys();
  ASSERT_EQ(keys.size(), expected.size());
  TSettings s(Env());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key, expected[i].first) << "position " << i;
    EXPECT_EQ(s.Value(expected[i].first), expected[i].second) << expected[i].first;
  }
}

// Apply raises 1.5 and 1.20 from below 16 to 16, reads any bool text but "1" as false, keeps the
// default when an integer does not parse, keeps text untrimmed, splits 7.2 on ";" with empty items
// kept, and leaves missing keys at their defaults.
TEST(Settings, ApplyingATableFollowsEachTypesRules) {
  TConfigTable t;
  t.WriteKey("1.5", "8");     // cache below 16
  t.WriteKey("1.20", "15");
  t.WriteKey("0.9", "yes");   // not "1": false
  t.WriteKey("0.8", "0");
  t.WriteKey("1.14", "abc");  // does not parse: keeps the default
  t.WriteKey("4.2", "200");
  t.WriteKey("1.13", "  My <#increment>  ");
  t.WriteKey("7.2", "a;b;;c");
  t.WriteKey("1.36", "-500");
  TSettings s(Env());
  s.Apply(t);
  EXPECT_EQ(s.Int("1.5"), 16);
  EXPECT_EQ(s.Int("1.20"), 16);
  EXPECT_FALSE(s.Bool("0.9"));
  EXPECT_FALSE(s.Bool("0.8"));
  EXPECT_EQ(s.Int("1.14"), 1);
  EXPECT_EQ(s.Int("4.2"), 200);
  EXPECT_EQ(s.Text("1.13"), "  My <#increment>  ");
  EXPECT_EQ(s.OnlineList(), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(s.AudioPauseMs(), 0);
  EXPECT_TRUE(s.Bool("1.41"));  // missing: internal access first
  // The table holds no stored window position.
  EXPECT_FALSE(s.MainWindowTopStored());
}

// WriteTo keeps records of unknown keys in front and appends every setting key in table order, so
// the table grows to the key count plus one; 0.13 gets the program version lower-cased,
// "2.0.1-BETA" becoming "2.0.1-beta".
TEST(Settings, SavingWritesEveryKeyInOrderWithTheVersionLowerCased) {
  TConfigTable t;
  t.WriteKey("ZZ.1", "kept");  // keys the program does not know stay first
  TSettings s(Env());
  s.SetText("5.1", "MyDisc");
  s.WriteTo(t);
  ASSERT_EQ(t.Records().size(), SettingKeys().size() + 1);
  EXPECT_EQ(t.Records()[0].first, "ZZ.1");
  EXPECT_EQ(t.Records()[1].first, "0.0");
  EXPECT_EQ(t.Records().back().first, "9.1");
  std::string v;
  ASSERT_TRUE(t.ReadKey("0.13", v));
  EXPECT_EQ(v, "2.0.1-beta");
  TSettings back(Env());
  back.Apply(t);
  EXPECT_EQ(back.Text("5.1"), "MyDisc");
  EXPECT_TRUE(back.MainWindowTopStored());
}

// A first run is never an upgrade, an existing file without 0.13 is one, and stored versions
// compare ignoring case, so "2.0-beta" equals "2.0-BETA" while "2.1" differs.
TEST(Settings, FirstStartAfterAnUpgrade) {
  TConfigTable t;
  EXPECT_FALSE(IsFirstStartAfterUpgrade(t, false, "2.0"));  // a first run is no upgrade
  EXPECT_TRUE(IsFirstStartAfterUpgrade(t, true, "2.0"));    // file without a version
  t.WriteKey("0.13", "2.0-beta");
  EXPECT_FALSE(IsFirstStartAfterUpgrade(t, true, "2.0-BETA"));
  EXPECT_TRUE(IsFirstStartAfterUpgrade(t, true, "2.1"));
}

// SetChecked validates by the key's type: bool keys take "1" but not "yes", integer keys take
// "+64" and store it as "64" but refuse "64MB", unknown keys fail, and text keys take anything;
// the error pointer may be omitted.
TEST(Settings, CheckedSetsValidateTheKeysType) {
  TSettings s(Env());
  std::string error;
  EXPECT_TRUE(s.SetChecked("1.6", "1", &error));
  EXPECT_TRUE(s.Bool("1.6"));
  EXPECT_FALSE(s.SetChecked("1.6", "yes", &error));
  EXPECT_TRUE(s.SetChecked("1.5", "+64"));
  EXPECT_EQ(s.Value("1.5"), "64");
  EXPECT_FALSE(s.SetChecked("1.5", "64MB"));
  EXPECT_FALSE(s.SetChecked("99.1", "x", &error));
  EXPECT_TRUE(s.SetChecked("5.1", "any text = fine"));
  EXPECT_EQ(s.Text("5.1"), "any text = fine");
}

TEST(WindowPlacement, FirstStartCentresTheScreenLess15Percent) {
  TSettings s(Env());
  s.Apply(TConfigTable{});
  // With nothing stored the window is centred: width 1366 - 204 = 1162, height 768 - 115 = 653,
  // left 204 / 2 = 102 and top 115 / 2 = 57.
  const TWindowRect r = PlaceMainWindow(s, {0, 0, 1366, 768}, {});
  // 15 % of 1366 is 204.9 -> 204; of 768 is 115.2 -> 115.
  EXPECT_EQ(r, (TWindowRect{102, 57, 1162, 653}));
}

// The numbers show the rule: a left or top beyond the chosen area's right or bottom edge less 120
// is set to that limit, as 1900 becomes 1800 on the screen and 3100 becomes 3080 on the right-hand
// monitor.
TEST(WindowPlacement, AWindowPastTheMonitorEdgeIsPulledBack) {
  TConfigTable t;
  t.WriteKey("0.0", "5000");
  t.WriteKey("0.1", "1900");
  t.WriteKey("0.2", "400");
  t.WriteKey("0.3", "500");
  TSettings s(Env());
  s.Apply(t);
  const TWindowRect left{0, 0, 1920, 1080};
  const TWindowRect right{1920, 0, 1280, 1024};
  // On no monitor at all: the screen's edges apply.
  TWindowRect r = PlaceMainWindow(s, left, {left, right});
  EXPECT_EQ(r.left, 1920 - 120);
  EXPECT_EQ(r.top, 1080 - 120);
  // Mostly on the right-hand monitor: its edges apply.
  t.WriteKey("0.0", "100");
  t.WriteKey("0.1", "3100");
  s.Apply(t);
  r = PlaceMainWindow(s, left, {left, right});
  EXPECT_EQ(r.left, 1920 + 1280 - 120);
  EXPECT_EQ(r.top, 100);
}

// ResolveWavFolder appends "/" and creates the folder; when the stored one cannot be made it falls
// back to programFolder plus "/wav/" and writes that back into 1.34.
TEST(WavFolder, StoredFolderIsUsedOrFallsBackToTheProgramsWavFolder) {
  qmk::test::TTempFolder home;
  TSettings s(Env(home.Path()));
  s.SetText("1.34", home.File("mine"));
  EXPECT_EQ(ResolveWavFolder(s), home.File("mine") + "/");
  EXPECT_TRUE(std::filesystem::is_directory(home.File("mine")));

  // A folder below a regular file can never be created (a drive that has gone).
  std::ofstream(home.File("plainfile")) << "x";
  s.SetText("1.34", home.File("plainfile") + "/wav");
  EXPECT_EQ(ResolveWavFolder(s), home.Path() + "/wav/");
  EXPECT_TRUE(std::filesystem::is_directory(home.File("wav")));
  EXPECT_EQ(s.Text("1.34"), home.Path() + "/wav/");
}
