/*
 * Tests loading and saving of the configuration file through LoadConfigFile and SaveConfigFile,
 * and the TConfiguration object built on them. Each test works in its own TTempFolder and compares
 * bytes on disk with TConfigTable{}.Save(), the bytes of an empty table. Each test checks the load
 * flags firstRun, damaged and keptBadCopy against the side file at the path plus kBadCopySuffix.
 * Tests that capture reports with SetConfigDamageReporter put back a reporter that prints to
 * std::cerr before any ASSERT can leave the test, because that reporter is global and the next
 * test would inherit it.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>

#include "config/configuration.h"
#include "config/settings.h"
#include "test_folder.h"

using namespace qmk::config;

namespace {

// The success flag of ReadWholeFile is dropped, so callers compare contents only.
std::string Slurp(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// Zero wait between attempts keeps retry tests instant, and the callback counts every pause in
// *pauses, so the counter must outlive the returned policy.
TReadRetry FastRetry(int* pauses) {
  TReadRetry retry;
  retry.pauseMs = 0;
  retry.onPause = [pauses] { ++*pauses; };
  return retry;
}

}  // namespace

// A missing file counts as a first run: no bad copy is made, and an empty table is written right
// away instead of waiting for a save.
TEST(ConfigFile, FirstRunWritesAnEmptyTableAtOnce) {
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  TConfigTable table;
  const auto result = LoadConfigFile(path, table);
  EXPECT_TRUE(result.firstRun);
  EXPECT_FALSE(result.keptBadCopy);
  EXPECT_EQ(Slurp(path), TConfigTable{}.Save());

  // The next start reads it as an existing, empty file.
  TConfigTable again;
  // The second load must see an existing file, not a first run, and find no records in it.
  EXPECT_FALSE(LoadConfigFile(path, again).firstRun);
  EXPECT_TRUE(again.Records().empty());
}

// Values set through TSettings must survive WriteTo, SaveConfigFile, LoadConfigFile and Apply
// unchanged.
TEST(ConfigFile, SavedSettingsComeBack) {
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  TConfigTable table;
  LoadConfigFile(path, table);
  TSettings settings;
  settings.SetInt("1.14", 42);
  settings.SetText("0.4", "GERMAN");
  settings.WriteTo(table);
  ASSERT_TRUE(SaveConfigFile(path, table));

  TConfigTable loaded;
  EXPECT_FALSE(LoadConfigFile(path, loaded).firstRun);
  TSettings back;
  back.Apply(loaded);
  EXPECT_EQ(back.Int("1.14"), 42);
  EXPECT_EQ(back.Text("0.4"), "GERMAN");
  // No temporary file is left behind.
  int files = 0;
  // Every folder entry is counted, so anything besides the configuration file makes the count
  // exceed 1.
  for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// The load must empty the table it was given (the "stale" record goes), copy the unreadable bytes
// to the bad copy and rewrite the file as an empty table; firstRun is set because nothing usable
// was read.
TEST(ConfigFile, ACorruptFileIsKeptAsBadAndReplacedByAnEmptyTable) {
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  std::ofstream(path, std::ios::binary) << "TPF0\x03\xFB\x00\x01garbage";
  // The original is read back from disk, so the later comparison uses exactly the bytes that were
  // stored.
  const std::string original = Slurp(path);
  TConfigTable table;
  table.WriteKey("stale", "1");
  const auto result = LoadConfigFile(path, table);
  EXPECT_TRUE(result.firstRun);
  EXPECT_TRUE(result.keptBadCopy);
  EXPECT_TRUE(table.Records().empty());
  EXPECT_EQ(Slurp(path + kBadCopySuffix), original);
  EXPECT_EQ(Slurp(path), TConfigTable{}.Save());
}

// A file cut short is damaged but still a known file: firstRun stays false, the readable records
// are kept, a bad copy is made, and exactly one report names where that copy lies.
TEST(ConfigFile, ADamagedFileKeepsEveryKeyStillReadableAndSaysWhereTheCopyIs) {
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  TConfigTable saved;
  saved.WriteKey("0.4", "GERMAN");
  saved.WriteKey("1.14", "42");
  saved.WriteKey("1.34", "/music/wav");
  const std::string whole = saved.Save();
  // Cut inside the last record, as a crash or a full disk leaves it.
  const std::string damaged = whole.substr(0, whole.size() - 6);
  std::ofstream(path, std::ios::binary) << damaged;
  std::vector<std::string> reports;
  // Reports are collected instead of printed; the printing reporter is restored right after the
  // load, ahead of the first ASSERT.
  SetConfigDamageReporter([&](const std::string& text) { reports.push_back(text); });
  TConfigTable table;
  const auto result = LoadConfigFile(path, table);
  SetConfigDamageReporter([](const std::string& text) { std::cerr << text << "\n"; });
  EXPECT_TRUE(result.damaged);
  EXPECT_FALSE(result.firstRun);
  EXPECT_TRUE(result.keptBadCopy);
  EXPECT_EQ(Slurp(path + kBadCopySuffix), damaged);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(path + kBadCopySuffix), std::string::npos) << reports[0];
  std::string value;
  // Only the two records in front of the cut are checked.
  EXPECT_TRUE(table.ReadKey("0.4", value) && value == "GERMAN");
  EXPECT_TRUE(table.ReadKey("1.14", value) && value == "42");
  // What was kept is on disk again, so the next save cannot lose it.
  TConfigTable reread;
  // The loader has written the kept records back, so a fresh load finds no damage and the same
  // records in the same order.
  EXPECT_FALSE(LoadConfigFile(path, reread).damaged);
  EXPECT_EQ(reread.Records(), table.Records());
}

// Mode 0000 makes every open fail for a normal user, so the loader exhausts its retries, keeps a
// bad copy and starts as a first run; root bypasses permission bits, hence the skip.
TEST(ConfigFile, AnUnreadableFileIsRetriedThenTreatedAsFirstRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 0000";
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  std::ofstream(path, std::ios::binary) << TConfigTable{}.Save();
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  int pauses = 0;
  TConfigTable table;
  const auto result = LoadConfigFile(path, table, FastRetry(&pauses));
  // FastRetry counted every pause, so the number checks how often the loader retried.
  EXPECT_EQ(pauses, 100);  // 101 attempts, a pause between each two
  EXPECT_TRUE(result.firstRun);
  EXPECT_TRUE(result.keptBadCopy);
  // The path holds a readable empty table again afterwards.
  EXPECT_EQ(Slurp(path), TConfigTable{}.Save());
}

// What is no regular file (a folder, a FIFO that would block the open) or
// far larger than any configuration is damaged at once: no retry can make it
// readable, and nothing of it is read.
TEST(ConfigFile, WhatIsNoRegularFileOrFarTooLargeIsDamagedWithoutRetries) {
  // Each case builds something at the path that is no regular file, or a file of 2ull << 30 =
  // 2,147,483,648 bytes.
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"folder",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
         std::ofstream(path + "/inside") << "x";
       }},
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"2 GB file",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << TConfigTable{}.Save();
         std::filesystem::resize_file(path, 2ull << 30);  // sparse: nothing is written
       }},
  };
  for (const auto& [name, make] : cases) {
    qmk::test::TTempFolder home;
    const std::string path = home.File(kConfigFileName);
    make(path);
    std::vector<std::string> reports;
    SetConfigDamageReporter([&](const std::string& text) { reports.push_back(text); });
    int pauses = 0;
    TConfigTable table;
    // The pause counter must stay at 0, showing that these cases are given up on the first
    // attempt.
    const auto result = LoadConfigFile(path, table, FastRetry(&pauses));
    TConfigTable readOnly;
    // Something is kept under the bad-copy name, but it must not load as a table.
    EXPECT_FALSE(ReadConfigTable(path + kBadCopySuffix, readOnly)) << name;
    SetConfigDamageReporter([](const std::string& text) { std::cerr << text << "\n"; });
    EXPECT_EQ(pauses, 0) << name;
    EXPECT_TRUE(result.firstRun) << name;
    EXPECT_TRUE(result.keptBadCopy) << name;
    // Two reports per case: one about the damage and one that defaults are in use.
    ASSERT_EQ(reports.size(), 2u) << name;
    EXPECT_NE(reports[0].find("is damaged"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("is damaged; defaults are used"), std::string::npos) << reports[1];
    EXPECT_TRUE(std::filesystem::exists(path + kBadCopySuffix)) << name;
    EXPECT_EQ(Slurp(path), TConfigTable{}.Save()) << name;
  }
}

// Mode 0500 on the folder stops any new file from being created there, so the save must fail while
// the old bytes stay; the mode is set back before reading so the comparison can open the file.
TEST(ConfigFile, AFailedSaveLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  qmk::test::TTempFolder home;
  const std::string path = home.File(kConfigFileName);
  TConfigTable table;
  table.WriteKey("0.4", "GERMAN");
  ASSERT_TRUE(SaveConfigFile(path, table));
  const std::string before = Slurp(path);
  ::chmod(home.Path().c_str(), 0500);
  table.WriteKey("0.4", "FRENCH");
  EXPECT_FALSE(SaveConfigFile(path, table));
  ::chmod(home.Path().c_str(), 0700);
  EXPECT_EQ(Slurp(path), before);
}

// The first TConfiguration sees a first run without upgrade, takes programFolder plus "/wav/" for
// 1.34 and creates that folder; after a save, a second one with version "1.1" reads the value
// back, reports the first start after an upgrade and holds exactly one record per setting key.
TEST(Configuration, FirstRunThenCloseThenNextStart) {
  qmk::test::TTempFolder home;
  TSettingsEnvironment env;
  env.programFolder = home.Path();
  env.programVersion = "1.0";
  TConfiguration first(env, home.File(kConfigFileName));
  EXPECT_TRUE(first.Load().firstRun);
  EXPECT_FALSE(first.FirstStartAfterUpgrade());
  EXPECT_EQ(first.Settings().Text("1.34"), home.Path() + "/wav/");
  EXPECT_TRUE(std::filesystem::is_directory(home.File("wav")));
  // Until the window closes the file holds an empty table.
  EXPECT_EQ(Slurp(home.File(kConfigFileName)), TConfigTable{}.Save());
  first.Settings().SetInt("0.5", 3);
  ASSERT_TRUE(first.Save());

  env.programVersion = "1.1";
  TConfiguration next(env, home.File(kConfigFileName));
  EXPECT_FALSE(next.Load().firstRun);
  EXPECT_TRUE(next.FirstStartAfterUpgrade());
  EXPECT_EQ(next.Settings().Int("0.5"), 3);
  EXPECT_EQ(next.Table().Records().size(), SettingKeys().size());
}

// A failed save must remove its own temporary file: only the entry named kConfigFileName may
// remain, and the folder blocking the rename keeps its content.
TEST(ConfigFile, AFailedSaveLeavesNoTemporaryFileBehind) {
  qmk::test::TTempFolder home;
  // A folder where the file should be: the final rename fails (also as root).
  const std::string path = home.File(kConfigFileName);
  std::filesystem::create_directory(path);
  std::ofstream(path + "/inside") << "x";
  TConfigTable table;
  table.WriteKey("0.4", "GERMAN");
  EXPECT_FALSE(SaveConfigFile(path, table));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
    EXPECT_EQ(entry.path().filename(), kConfigFileName);
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(std::filesystem::exists(path + "/inside"));
}
