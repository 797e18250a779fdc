/*
 * Tests TLanguageTables: English is there before any selection, translations are read from a
 * languages folder with a fallback to English for each text, and every selection is recorded in a
 * registry store and reported through hooks. The fixture gives each test a temporary home with an
 * empty languages folder and a registry file, and RegistryValue reads back the language path
 * stored there.
 */
#include "localization/language_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config_file.h"
#include "config/registry_store.h"
#include "../config/test_folder.h"

using namespace qmk::localization;

namespace {

class LanguageTables : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.File("languages") + "/";
    std::filesystem::create_directories(folder_);
  }
  void WriteLanguage(const std::string& fileName, const std::string& content) {
    std::ofstream(folder_ + fileName, std::ios::binary) << content;
  }
  std::string RegistryValue() {
    std::string value;
    registry_.ReadString(qmk::config::kRegistryKey, qmk::config::kRegistryValueCurrentLanguage, value);
    return value;
  }

  qmk::test::TTempFolder home_;
  std::string folder_;
  // Declared after home_, so home_ exists when this initializer asks it for a path.
  qmk::config::TRegistryStore registry_{home_.File("registry.ini")};
};

}  // namespace

TEST_F(LanguageTables, EnglishIsThereBeforeAnySelection) {
  TLanguageTables t(folder_, &registry_);
  EXPECT_EQ(t.CurrentLanguageName(), "ENGLISH");
  EXPECT_EQ(t.GetLanguageText("11", "42"), "Error ( <#error> )");
  EXPECT_EQ(t.GetLanguageText("0", "0"), "Quillmark DVD Burning");
  // A key found nowhere comes back as "section-key".
  EXPECT_EQ(t.GetLanguageText("23", "99"), "23-99");
  // The value comes back without any "%0D" in it.
  EXPECT_EQ(t.GetLanguageText("11", "75").find("%0D"), std::string::npos);
}

TEST_F(LanguageTables, TranslationFallsBackToEnglishAndNeverOverridesSectionZero) {
  // Sections out of order, a section "0" that is ignored and an empty value for 11.43.
  WriteLanguage("ITALIANO.ini",
                "[0]\r\n0=Not allowed\r\n[11]\r\n42=Errore ( <#error> )\r\n43=\r\n[2]\r\n14=Masterizza\r\n");
  TLanguageTables t(folder_, &registry_);
  t.SetLanguage("italiano", false);
  EXPECT_EQ(t.CurrentLanguageName(), "ITALIANO");
  EXPECT_EQ(t.GetLanguageText("11", "42"), "Errore ( <#error> )");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Masterizza");
  EXPECT_EQ(t.GetLanguageText("11", "43"), "Unable to quick erase");  // empty: English
  EXPECT_EQ(t.GetLanguageText("27", "32"), "<b>Current</b>");              // missing section
  EXPECT_EQ(t.GetLanguageText("0", "0"), "Quillmark DVD Burning");
  EXPECT_EQ(t.GetLanguageTextWithValues("11", "42", {"<#error>=disk full"}), "Errore ( disk full )");
  // The registry keeps the full path with the file name in its on-disk spelling.
  EXPECT_EQ(RegistryValue(), folder_ + "ITALIANO.ini");

  t.SetLanguage("English", false);
  EXPECT_EQ(t.CurrentLanguageName(), "ENGLISH");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Burn Data");
  EXPECT_EQ(RegistryValue(), folder_ + "ENGLISH.ini");
}

TEST_F(LanguageTables, FileNamesMatchWithoutRegardToCase) {
  // LF-only line ends are read as well.
  WriteLanguage("italiano.ini", "[2]\n14=Masterizza\n");
  TLanguageTables t(folder_, &registry_);
  t.SetLanguage("Italiano", false);
  EXPECT_EQ(t.CurrentLanguageName(), "ITALIANO");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Masterizza");
}

TEST_F(LanguageTables, SelectionWritesTheEnglishTemplate) {
  // Without a registry store, selecting English still writes the English template into the folder.
  TLanguageTables t(folder_, nullptr);
  t.SetLanguage("ENGLISH", false);
  std::string written;
  ASSERT_TRUE(qmk::config::ReadWholeFile(folder_ + "ENGLISH.INI", written));
  const TTextTable back = TTextTable::Parse(written);
  EXPECT_EQ(back.Read("1", "8").substr(0, 40), "Quillmark can automatically check for up");
  // 22 sections, the same as the built-in file; section "0" is not written.
  EXPECT_EQ(back.Sections().size(), 22u);
  EXPECT_EQ(back.Sections()[0].lines[0].text, "//dialogs message");
}

TEST_F(LanguageTables, AMissingFileChangesNothingAndABrokenOneMeansEnglish) {
  WriteLanguage("GERMAN.ini", "[2]\n14=Daten brennen\n");
  int saves = 0, applies = 0;
  std::string savedName;
  TLanguageHooks hooks;
  // Gets the upper-case name of each language taken.
  hooks.saveConfiguration = [&](const std::string& name) {
    ++saves;
    savedName = name;
  };
  hooks.applyTexts = [&] { ++applies; };
  TLanguageTables t(folder_, &registry_, hooks);
  t.SetLanguage("german", true);
  EXPECT_EQ(savedName, "GERMAN");
  t.SetLanguage("klingon", true);  // no such file: GERMAN stays
  EXPECT_EQ(t.CurrentLanguageName(), "GERMAN");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Daten brennen");
  EXPECT_EQ(saves, 1);
  // After german and klingon, saving ran once and applying twice: the missing file skips the save
  // but not the apply.
  EXPECT_EQ(applies, 2);

  // A file that cannot be read (a folder of that name is no language file).
  std::filesystem::create_symlink(folder_ + "gone", folder_ + "BROKEN.ini");
  t.SetLanguage("broken", true);
  EXPECT_EQ(t.CurrentLanguageName(), "ENGLISH");
  EXPECT_EQ(savedName, "ENGLISH");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Burn Data");
}

TEST_F(LanguageTables, AnUnwritableLanguagesFolderIsIgnored) {
  // The folder does not exist, so the template cannot be written, yet English texts are still
  // served.
  TLanguageTables t(home_.File("missing/languages"), &registry_);
  t.SetLanguage("ENGLISH", false);
  EXPECT_EQ(t.CurrentLanguageName(), "ENGLISH");
  EXPECT_EQ(t.GetLanguageText("2", "14"), "Burn Data");
}
