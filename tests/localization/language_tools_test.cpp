/*
 * Tests the language-folder tools: listing the languages a folder holds, normalizing and vetting a
 * typed name, creating a language from the English table, deleting it, editing and saving it, and
 * installing the built-in languages on first start. Each test gets a fresh temporary languages
 * folder from the fixture and builds a TLanguageTables over it. It then checks the files on disk,
 * the current language, the questions passed to the yes/no callback and the names handed to the
 * save hook. File names match case-insensitively, so many cases write one language under several
 * spellings.
 */
#include "localization/language_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../config/test_folder.h"
#include "config/config_file.h"
#include "localization/builtin_files.h"
#include "localization/builtin_install.h"
#include "localization/language_folder.h"
#include "localization/language_tables.h"

using namespace qmk::localization;
namespace fs = std::filesystem;

namespace {

class LanguageTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters because every helper builds paths by plain concatenation, folder_
    // + fileName.
    folder_ = home_.File("languages") + "/";
    fs::create_directories(folder_);
  }
  void Write(const std::string& fileName, const std::string& content) {
    // Binary mode keeps "\r\n" bytes as written, since later checks compare file contents byte for
    // byte.
    std::ofstream(folder_ + fileName, std::ios::binary) << content;
  }
  std::string Read(const std::string& fileName) {
    std::string bytes;
    // EXPECT rather than ASSERT because an ASSERT cannot return a value here; a failed read
    // reports the file name and yields whatever ReadWholeFile left in bytes.
    EXPECT_TRUE(qmk::config::ReadWholeFile(folder_ + fileName, bytes)) << fileName;
    return bytes;
  }
  // The folder's entries, sorted.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with expected lists.
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Answers every question with `answer` and keeps the questions.
  TAskYesNo Asker(bool answer) {
    // The question is recorded before the answer is returned, so a test can tell whether anything
    // was asked at all; the lambda captures this and must not outlive the fixture.
    return [this, answer](const std::string& question) {
      questions_.push_back(question);
      return answer;
    };
  }

  qmk::test::TTempFolder home_;
  std::string folder_;
  std::vector<std::string> questions_;
  std::vector<std::string> saved_;
  // The first hook records each language name it is given, so saved_ shows when and how often a
  // choice was stored; the second hook is left empty.
  TLanguageHooks hooks_{[this](const std::string& name) { saved_.push_back(name); }, {}};
};

}  // namespace

// Only regular files named <stem>.ini in any case, with a non-empty stem, count as languages; the
// .txt files, the .bak copy, the bare ".ini" and the FOLDER.ini directory are all skipped, and
// italiano.ini and ITALIANO.INI merge into one upper-case entry.
TEST_F(LanguageTools, ListingShowsEachLanguageOnceInUpperCase) {
  Write("italiano.ini", "");
  Write("ITALIANO.INI", "");
  Write("Deutsch.Ini", "");
  Write("ENGLISH.INI", "");
  Write("notes.txt", "");
  Write("Differences_DEUTSCH.txt", "");
  Write("DEUTSCH.INI.bak", "");
  Write(".ini", "");
  fs::create_directory(folder_ + "FOLDER.ini");

  struct TCase {
    const char* current;
    int selected;
  };
  // selected is the index into the sorted names, matched case-insensitively: "italiano" gives 2
  // (ITALIANO) and "ENGLISH" gives 1. An unknown or empty current name falls back to 0, while a
  // folder that does not exist gives -1.
  const TCase cases[] = {{"italiano", 2}, {"ENGLISH", 1}, {"KLINGON", 0}, {"", 0}};
  for (const auto& c : cases) {
    const TLanguageList list = FillLanguageList(folder_, c.current);
    EXPECT_EQ(list.names, (std::vector<std::string>{"DEUTSCH", "ENGLISH", "ITALIANO"}));
    EXPECT_EQ(list.selected, c.selected) << c.current;
  }
  EXPECT_EQ(FillLanguageList(home_.File("missing/"), "ENGLISH").selected, -1);

  // The exact spelling wins; otherwise any spelling is the language's file.
  EXPECT_EQ(FindLanguageFiles(folder_, "ITALIANO"),
            (std::vector<std::string>{folder_ + "ITALIANO.INI", folder_ + "italiano.ini"}));
  // Every spelling on disk is returned, with the exact spelling asked for first.
  EXPECT_EQ(FindLanguageFiles(folder_, "italiano"),
            (std::vector<std::string>{folder_ + "italiano.ini", folder_ + "ITALIANO.INI"}));
  // With no exact spelling on disk, FindLanguageFile returns the file of any case that matches.
  EXPECT_EQ(FindLanguageFile(folder_, "DEUTSCH"), folder_ + "Deutsch.Ini");
  // A directory is never a language file, so the result is an empty path.
  EXPECT_EQ(FindLanguageFile(folder_, "FOLDER"), "");
}

TEST_F(LanguageTools, TypedNamesThatCanBeANewLanguage) {
  struct TCase {
    const char* typed;
    const char* normalized;
    bool accepted;
  };
  // Normalizing trims blanks at both ends, where a trailing control character counts as a blank,
  // and upper-cases ASCII letters only; non-ASCII bytes pass through. A name is refused if it is
  // empty, is ENGLISH, or contains a slash, a backslash, "..", or an inner control character.
  const TCase cases[] = {
      {"  german \t", "GERMAN", true},
      {"Klingon_2", "KLINGON_2", true},
      {"español", "ESPAñOL", true},
      {"", "", false},
      {"   ", "", false},
      {"english", "ENGLISH", false},
      {" EnGlIsH ", "ENGLISH", false},
      {"../evil", "../EVIL", false},
      {"a..b", "A..B", false},
      {"sub/lang", "SUB/LANG", false},
      {"sub\\lang", "SUB\\LANG", false},
      {"bell\a", "BELL", true},  // a trailing control character is a blank
      {"new\nline", "NEW\nLINE", false},
      {"tab\there", "TAB\tHERE", false},
      {"del\x7F", "DEL\x7F", false},
  };
  for (const auto& c : cases) {
    const std::string name = NormalizeLanguageName(c.typed);
    EXPECT_EQ(name, c.normalized) << c.typed;
    EXPECT_EQ(IsAcceptableLanguageName(name), c.accepted) << c.typed;
  }
}

TEST_F(LanguageTools, NewLanguageStartsFromEnglishAndBecomesCurrent) {
  TLanguageTables tables(folder_, nullptr, hooks_);
  // The typed name is normalized first; no question is asked because no file of that language
  // exists yet.
  EXPECT_EQ(CreateLanguageFromEnglish(tables, "  german ", Asker(true)), "GERMAN");
  EXPECT_TRUE(questions_.empty());
  // The new file starts as the serialized English table, so its texts read like English ones until
  // someone translates them.
  EXPECT_EQ(Read("GERMAN.ini"), tables.EnglishTable().Serialize());
  EXPECT_EQ(tables.CurrentLanguageName(), "GERMAN");
  EXPECT_EQ(saved_, (std::vector<std::string>{"GERMAN"}));
  EXPECT_EQ(tables.GetLanguageText("2", "14"), "Burn Data");

  // Refused without a question and without a file.
  for (const char* typed :
       {"", " english ", "ENGLISH", "../../etc/x", "x/y", "a..b", "new\nline"}) {
    // Refused names return an empty string before any question is asked or any file is written.
    EXPECT_EQ(CreateLanguageFromEnglish(tables, typed, Asker(true)), "") << typed;
  }
  EXPECT_TRUE(questions_.empty());
  // Only ENGLISH.INI and the new file are present, so no refused name left a file behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"ENGLISH.INI", "GERMAN.ini"}));
  // The "../../etc/x" attempt did not climb out of the languages folder.
  EXPECT_FALSE(fs::exists(home_.File("etc")));
}

TEST_F(LanguageTools, NewLanguageOverAnExistingOneAsksFirst) {
  Write("german.INI", "[2]\r\n14=Daten brennen\r\n");
  TLanguageTables tables(folder_, nullptr, hooks_);

  EXPECT_EQ(CreateLanguageFromEnglish(tables, "German", Asker(false)), "");
  // The prompt is a fixed text with the normalized name appended directly, with no space in
  // between.
  EXPECT_EQ(questions_, (std::vector<std::string>{"Language already exists. Overwrite?GERMAN"}));
  // Answering no leaves the old file untouched and the current language unchanged.
  EXPECT_EQ(Read("german.INI"), "[2]\r\n14=Daten brennen\r\n");
  EXPECT_EQ(tables.CurrentLanguageName(), "ENGLISH");

  // Yes replaces it; the language keeps one file.
  EXPECT_EQ(CreateLanguageFromEnglish(tables, "German", Asker(true)), "GERMAN");
  // Overwriting removes the old german.INI and writes GERMAN.ini under the normalized spelling, so
  // the language still has exactly one file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"ENGLISH.INI", "GERMAN.ini"}));
  EXPECT_EQ(tables.GetLanguageText("2", "14"), "Burn Data");
}

TEST_F(LanguageTools, DeleteAsksAndRemovesEverySpellingButNeverEnglish) {
  Write("GERMAN.ini", "[2]\r\n14=Daten brennen\r\n");
  Write("german.ini", "");
  Write("ENGLISH.INI", "");
  TLanguageTables tables(folder_, nullptr, hooks_);
  tables.SetLanguage("GERMAN", false);

  // English and an empty name are refused before the callback is consulted.
  EXPECT_FALSE(DeleteLanguage(tables, "english", Asker(true)));
  EXPECT_FALSE(DeleteLanguage(tables, "", Asker(true)));
  EXPECT_TRUE(questions_.empty());

  EXPECT_FALSE(DeleteLanguage(tables, "GERMAN", Asker(false)));
  // Answering no deletes nothing: all three files remain.
  EXPECT_EQ(Files().size(), 3u);
  EXPECT_TRUE(DeleteLanguage(tables, "German", Asker(true)));
  // One question comes from the refused attempt and one from the accepted attempt. The single yes
  // removes both GERMAN.ini and german.ini.
  EXPECT_EQ(questions_, (std::vector<std::string>{"Are you sure to delete language :GERMAN",
                                                  "Are you sure to delete language :GERMAN"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"ENGLISH.INI"}));
  // The current texts stay until another language is selected.
  EXPECT_EQ(tables.CurrentLanguageName(), "GERMAN");
  // The deleted language stays loaded in memory, so its texts still resolve.
  EXPECT_EQ(tables.GetLanguageText("2", "14"), "Daten brennen");
}

TEST_F(LanguageTools, EditorReadsAndSavesTheLanguageAsOneFile) {
  TLanguageTables tables(folder_, nullptr, hooks_);
  std::string text;
  // Reading a language with no file on disk fails.
  EXPECT_FALSE(ReadLanguageForEditing(tables, "GERMAN", text));

  // A file made on Windows in its code page, under a lower-case name.
  Write("german.ini", "[2]\r\n14=Daten br\xE4nnen\r\n");
  // The lower-case file is found through any spelling, and its single-byte text is returned
  // re-encoded as UTF-8.
  ASSERT_TRUE(ReadLanguageForEditing(tables, "German", text));
  EXPECT_EQ(text, "[2]\r\n14=Daten br\xC3\xA4nnen\r\n");
  // Caption and save prompt both show the normalized upper-case name.
  EXPECT_EQ(LanguageEditorCaption(tables, "german"), "Editing Language :GERMAN");
  EXPECT_EQ(LanguageEditorSaveQuestion(tables, "german"), "Save language :GERMAN");

  // The editor hands over its lines with line feeds only.
  ASSERT_TRUE(SaveEditedLanguage(tables, "german", "[2]\n14=Daten brennen\n\n[3]\n13=Sprache:"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"ENGLISH.INI", "GERMAN.INI"}));
  EXPECT_EQ(Read("GERMAN.INI"), "[2]\r\n14=Daten brennen\r\n\r\n[3]\r\n13=Sprache:\r\n");
  EXPECT_EQ(tables.CurrentLanguageName(), "GERMAN");
  EXPECT_EQ(saved_, (std::vector<std::string>{"GERMAN"}));
  EXPECT_EQ(tables.GetLanguageText("2", "14"), "Daten brennen");

  // An unacceptable name is refused on save as well as on creation.
  EXPECT_FALSE(SaveEditedLanguage(tables, "x/y", "[2]\n14=x\n"));
  // Built without hooks over a folder that does not exist, so the write cannot succeed.
  TLanguageTables unwritable(home_.File("missing/"), nullptr);
  EXPECT_FALSE(SaveEditedLanguage(unwritable, "german", "[2]\n14=x\n"));
  // A failed save returns false and keeps the previous current language.
  EXPECT_EQ(unwritable.CurrentLanguageName(), "ENGLISH");
}

TEST_F(LanguageTools, FirstStartListsAndInstallsTheBuiltInLanguages) {
  // The built-in list is fixed, and its preselected entry is English.
  const TLanguageList list = BuiltinLanguageList();
  EXPECT_EQ(list.names, (std::vector<std::string>{"DEUTSCH", "ENGLISH", "ESPANOL", "FRANCAIS"}));
  ASSERT_GE(list.selected, 0);
  EXPECT_EQ(list.names[list.selected], "ENGLISH");

  // A user's edited translation under another spelling, an unchanged copy,
  // and an old English file.
  std::string_view francais, deutsch;
  ASSERT_TRUE(FindBuiltinFile("francais.ini", francais));
  ASSERT_TRUE(FindBuiltinFile("deutsch.ini", deutsch));
  // The user's deutsch.ini differs from the built-in copy, so it is kept as a backup; the
  // identical FRANCAIS.INI and the old ENGLISH.INI get no backup, as result.backups shows.
  Write("deutsch.ini", "[2]\r\n14=Meine Daten\r\n");
  Write("FRANCAIS.INI", std::string(francais));
  Write("ENGLISH.INI", "[2]\r\n14=old\r\n");

  TLanguageTables tables(folder_, nullptr, hooks_);
  const TInstallResult result = FinishFirstStartSelection(tables, "deutsch");
  EXPECT_TRUE(result.lastWriteOk);
  // The backup name keeps the user's own spelling and appends ".bak".
  EXPECT_EQ(result.backups, (std::vector<std::string>{folder_ + "deutsch.ini.bak"}));
  // Every built-in file is installed under its upper-case name, replacing the lower-case
  // deutsch.ini.
  EXPECT_EQ(Files(), (std::vector<std::string>{"DEUTSCH.INI", "ENGLISH.INI", "ESPANOL.INI",
                                               "FRANCAIS.INI", "deutsch.ini.bak"}));
  EXPECT_EQ(Read("deutsch.ini.bak"), "[2]\r\n14=Meine Daten\r\n");
  EXPECT_EQ(Read("DEUTSCH.INI"), deutsch);
  EXPECT_EQ(tables.CurrentLanguageName(), "DEUTSCH");
  EXPECT_EQ(saved_, (std::vector<std::string>{"DEUTSCH"}));
  EXPECT_EQ(tables.GetLanguageText("2", "14"), "Daten brennen");

  // Installing again over unchanged files keeps no further copies; no choice
  // means English.
  EXPECT_TRUE(FinishFirstStartSelection(tables, "").backups.empty());
  EXPECT_EQ(tables.CurrentLanguageName(), "ENGLISH");
}

TEST_F(LanguageTools, FirstStartIntoAnUnwritableFolderKeepsTheLanguage) {
  TLanguageTables tables(home_.File("missing/"), nullptr, hooks_);
  const TInstallResult result = FinishFirstStartSelection(tables, "FRANCAIS");
  // The install reports the failed write, the language stays English and the save hook is never
  // called.
  EXPECT_FALSE(result.lastWriteOk);
  EXPECT_EQ(tables.CurrentLanguageName(), "ENGLISH");
  EXPECT_TRUE(saved_.empty());
}
