// The settings window and its helpers: every control of the table lands in
// its key (and in the saved file that quillmark-cli reads), Cancel keeps
// everything, the language page drives the translator's tools, the first
// start's language list, and the folder picker.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QPointer>
#include <QSlider>
#include <QToolButton>

#include "../interop/process_util.h"
#include "../test_files.h"
#include "config/configuration.h"
#include "localization/builtin_install.h"
#include "localization/language_folder.h"
#include "qt_test_app.h"
#include "ui/form_language_windows.h"
#include "ui/form_select_folder.h"
#include "ui/form_settings.h"

namespace fs = std::filesystem;
using namespace qmk;

namespace {

// Each test gets its own temporary home and languages folder, fresh settings and fresh language
// tables. The prompts are lambdas that record messages and questions and answer with answer_, so
// no real dialog blocks a test.
class SettingsWindow : public ::testing::Test {
 protected:
  // One QApplication for the whole suite, created before any widget.
  static void SetUpTestSuite() { test::TestApp(); }
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(languages_);
    settings_ = std::make_unique<config::TSettings>(Environment());
    // The tables read from the test's own languages folder, which stays empty until a test
    // installs the built-in languages.
    tables_ = std::make_unique<localization::TLanguageTables>(languages_, nullptr);
    prompts_.message = [this](const QString& text) { messages_ << text; };
    prompts_.ask = [this](const std::string& question) {
      questions_ << QString::fromStdString(question);
      return answer_;
    };
  }
  config::TSettingsEnvironment Environment() const {
    config::TSettingsEnvironment environment;
    environment.programFolder = home_;
    return environment;
  }
  // A value for each control that differs from the default, and what the
  // setting then stores.
  struct TChange {
    std::string shown, stored;
  };
  // For every control with a setting key, builds a shown value that differs from the default and
  // the value the setting should then store. A check stores what it shows; a warning row stores
  // the inverse. Opacity 230 is stored as 25, which fits 255 minus the shown value (0 is stored as
  // 255). A folder is stored with a trailing slash. A memo adds no entry.
  std::map<std::string, TChange> Changes() const {
    std::map<std::string, TChange> changes;
    const ui::TControlValues defaults = ui::ControlValuesFrom(*settings_);
    for (const ui::TSettingControl& c : ui::SettingControls()) {
      // Controls whose setting key is empty have no setting to check and are skipped.
      if (!*c.settingKey) continue;
      const std::string key = ui::ValueKey(c);
      const std::string before = defaults.at(key);
      switch (c.kind) {
        case ui::TControlKind::kCheck: changes[key] = {before == "1" ? "0" : "1", before == "1" ? "0" : "1"}; break;
        case ui::TControlKind::kWarningRow: changes[key] = {before == "1" ? "0" : "1", before == "1" ? "1" : "0"}; break;
        case ui::TControlKind::kOpacityBar: changes[key] = {"230", "25"}; break;
        case ui::TControlKind::kCacheBar: changes[key] = {"100", "100"}; break;
        case ui::TControlKind::kRadio: changes[key] = {"1", "1"}; break;
        case ui::TControlKind::kSpin: changes[key] = {"420", "420"}; break;
        case ui::TControlKind::kEdit: changes[key] = {"Text of " + key, "Text of " + key}; break;
        case ui::TControlKind::kFolder: changes[key] = {newWav_, newWav_ + "/"}; break;
        case ui::TControlKind::kMemo: break;
      }
    }
    return changes;
  }

  // tmp_ must stay first: the members after it are initialised from it in declaration order.
  test::TTempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string languages_ = tmp_ / "home/languages";
  // The folder does not exist beforehand, so the test can see whether Apply created it.
  std::string newWav_ = tmp_ / "made/on/apply";
  std::unique_ptr<config::TSettings> settings_;
  std::unique_ptr<localization::TLanguageTables> tables_;
  ui::TSettingsPrompts prompts_;
  QStringList messages_, questions_;
  bool answer_ = true;
};

TEST_F(SettingsWindow, EveryControlLandsInItsKeyAndCancelKeepsEverything) {
  const auto changes = Changes();
  // If a control is added or removed from the table, this count and the 41 below must change with
  // it.
  ASSERT_EQ(changes.size(), 41u);  // 29 controls and 12 confirmation rows
  const ui::TControlValues before = ui::ControlValuesFrom(*settings_);
  {
    ui::TFormSettings form(*settings_, *tables_, 1, nullptr, prompts_);
    QSignalSpy applied(&form, &ui::TFormSettings::Applied);
    for (const auto& [key, change] : changes) ASSERT_TRUE(form.SetValue(key, change.shown)) << key;
    form.findChild<QPushButton*>("ButtonCancel")->click();
    EXPECT_EQ(applied.count(), 0);
    // Cancel after every control was changed leaves every value, and the file system, as it was.
    EXPECT_EQ(ui::ControlValuesFrom(*settings_), before);
    EXPECT_FALSE(fs::exists(newWav_));
  }

  ui::TFormSettings form(*settings_, *tables_, 1, nullptr, prompts_);
  for (const auto& [key, change] : changes) ASSERT_TRUE(form.SetValue(key, change.shown)) << key;
  // The spy is made after the SetValue calls, so it counts only the Apply click.
  QSignalSpy applied(&form, &ui::TFormSettings::Applied);
  form.findChild<QPushButton*>("ButtonApply")->click();
  ASSERT_EQ(applied.count(), 1);
  const QStringList changedKeys = applied.at(0).at(0).toStringList();
  EXPECT_EQ(changedKeys.size(), 41) << changedKeys.join(' ').toStdString();
  EXPECT_TRUE(fs::is_directory(newWav_));
  // Apply creates the missing WAV folder and writes the stored form, with its slash, back into the
  // edit.
  EXPECT_EQ(form.findChild<QLineEdit*>("EditWAVPath")->text().toStdString(), newWav_ + "/");

  // Saved, the file says the same to the command-line tool.
  config::TConfiguration configuration(Environment(), home_ + "/" + config::kConfigFileName);
  // The file is loaded first and then its settings are replaced, so saving writes this test's
  // values.
  configuration.Load();
  configuration.Settings() = *settings_;
  ASSERT_TRUE(configuration.Save());
  for (const auto& [key, change] : changes) {
    const ui::TSettingControl* control = ui::FindSettingControl(key);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(settings_->Value(control->settingKey), change.stored) << key;
    // The command-line tool reads the same saved file through --home. Its output loses trailing CR
    // and LF before comparing.
    const test::TRunResult got =
        test::RunProgram({test::ToolPath("quillmark-cli"), "--home", home_, "config", "get", control->settingKey});
    ASSERT_EQ(got.status, 0) << got.err;
    std::string out = got.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, change.stored) << control->settingKey;
  }
  // The window shows what it stored when opened again.
  ui::TFormSettings again(*settings_, *tables_, 1, nullptr, prompts_);
  for (const auto& [key, change] : changes) {
    // Reopened, the form shows the shown values again; only the WAV path edit shows the stored
    // text with its slash.
    EXPECT_EQ(again.Values().at(key), key == "EditWAVPath" ? change.stored : change.shown) << key;
  }
}

TEST_F(SettingsWindow, ConversionRules) {
  struct TCase {
    const char* control;
    const char* shown;
    const char* key;
    const char* stored;
  };
  // Out-of-range values are clamped: a pause of -5 stores 0 and a cache of 500 stores 128. An
  // unticked warning row stores 1, a ticked one 0.
  const TCase cases[] = {
      {"TrackBarDropFormTransparentIntensity", "230", "4.2", "25"},
      {"TrackBarDropFormTransparentIntensity", "0", "4.2", "255"},
      {"SpinEditPauseBetweenAudioTracks", "-5", "1.36", "0"},
      {"CoolTrackBarDriveCacheSize", "500", "1.5", "128"},
      {"RadioGroupDriveWriteMethodAUDIO", "1", "1.33", "1"},
      {"3.0", "0", "3.0", "1"},  // unticked burn-data row: not asked any more
      {"3.0", "1", "3.0", "0"},
  };
  for (const TCase& c : cases) {
    config::TSettings settings(Environment());
    ui::ApplyControlValues({{c.control, c.shown}}, settings);
    EXPECT_EQ(settings.Value(c.key), c.stored) << c.control << "=" << c.shown;
  }
  config::TSettings settings(Environment());
  // The default opacity of the settings shows as 75 on the slider.
  EXPECT_EQ(ui::ControlValuesFrom(settings).at("TrackBarDropFormTransparentIntensity"), "75");
  // A folder that cannot be made keeps the previous one.
  const std::string previous = settings.Text("1.34");
  // A folder that cannot be created yields no changed keys, and the setting keeps its old path.
  EXPECT_TRUE(ui::ApplyControlValues({{"EditWAVPath", "/proc/no/such/folder"}}, settings).empty());
  EXPECT_EQ(settings.Text("1.34"), previous);
  EXPECT_EQ(ui::CacheSizeText(32), "32 MByte");
}

TEST_F(SettingsWindow, PagesCaptionsCacheLabelAndAspiNotice) {
  // The form opens on page 5, and the drive letter label gets a colon appended.
  ui::TFormSettings form(*settings_, *tables_, 5, nullptr, prompts_);
  form.SetDrive("V: QUILLMARK VIRTUAL", "V");
  EXPECT_EQ(form.CurrentPage(), 5);
  EXPECT_EQ(form.windowTitle(), "Preferences - AUDIO - CD Burner settings");
  EXPECT_EQ(form.findChild<QLabel*>("LabelDriveLetterValueAUDIO")->text(), "V:");
  form.findChild<QSlider*>("CoolTrackBarDriveCacheSizeAUDIO")->setValue(77);
  // Moving the slider updates the size label at once, before anything is applied.
  EXPECT_EQ(form.findChild<QLabel*>("LabelDriveCacheSizeDimensionAUDIO")->text(), "77 MByte");
  // A page number that does not exist falls back to page 1.
  form.ShowPage(99);  // no such page: the first
  EXPECT_EQ(form.CurrentPage(), 1);
  form.show();
  form.findChild<QCheckBox*>("CheckBoxInitializeASPI_InternalFirst")->toggle();
  // Toggling that box on a shown form sends exactly one message through the prompts.
  EXPECT_EQ(messages_, QStringList{QString::fromStdString(tables_->GetLanguageText("3", "106"))});
  // Every control is spoken as the caption it shows, never as its object name.
  for (const ui::TSettingControl& c : ui::SettingControls()) {
    QWidget* widget = form.findChild<QWidget*>(c.control);
    ASSERT_NE(widget, nullptr) << c.control;
    EXPECT_NE(widget->accessibleName(), c.control);
    if (*c.captionKey) {
      QString caption = QString::fromStdString(tables_->GetLanguageText("3", c.captionKey));
      // \r\n is replaced first so it becomes one space; replacing \r and \n on their own would
      // leave two spaces.
      caption.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
      EXPECT_EQ(widget->accessibleName(), caption.replace(QLatin1Char('\n'), QLatin1Char(' '))) << c.control;
    }
  }
}

// For each built-in language the audio verify box must sit inside the audio CD panel, with an
// accessible name that begins with that language's text and a label caption that matches it.
TEST_F(SettingsWindow, AudioVerifyBoxBesideTheAudioWriteOptionsInEveryLanguage) {
  ASSERT_TRUE(localization::InstallBuiltinLanguages(languages_ + "/").lastWriteOk);
  const std::pair<const char*, const char*> languages[] = {
      {"ENGLISH", "Verify audio CD after burn"},
      {"DEUTSCH", "Audio-CD nach dem Brennen \xC3\xBC" "berpr\xC3\xBC" "fen"},
      {"ESPANOL", "Verificar el CD de audio tras grabar"},
      {"FRANCAIS", "V\xC3\xA9rifier le CD audio apr\xC3\xA8s la gravure"},
  };
  for (const auto& [language, start] : languages) {
    SCOPED_TRACE(language);
    tables_->SetLanguage(language, false);
    ASSERT_EQ(tables_->CurrentLanguageName(), language);
    ui::TFormSettings form(*settings_, *tables_, 5, nullptr, prompts_);
    auto* box = form.findChild<QCheckBox*>("CheckBoxDriveVerifyAUDIO");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(form.findChild<QWidget*>("PanelAUDIOCDSettings")->isAncestorOf(box));
    // rfind(start, 0) == 0 is a prefix test: the name may carry more text after the start.
    EXPECT_EQ(box->accessibleName().toStdString().rfind(start, 0), 0u) << box->accessibleName().toStdString();
    // The caption beside the box shows the same text.
    bool captionShown = false;
    // Any label buddied to the box with the same text is enough.
    for (QLabel* label : form.findChildren<QLabel*>()) captionShown |= label->buddy() == box && label->text() == box->accessibleName();
    EXPECT_TRUE(captionShown);
  }
}

TEST_F(SettingsWindow, ScreenshotsInEnglishAndGerman) {
  ASSERT_TRUE(localization::InstallBuiltinLanguages(languages_ + "/").lastWriteOk);
  for (const char* language : {"ENGLISH", "DEUTSCH"}) {
    tables_->SetLanguage(language, false);
    ASSERT_EQ(tables_->CurrentLanguageName(), language);
    ui::TFormSettings form(*settings_, *tables_, 1, nullptr, prompts_);
    form.SetDrive("V: QUILLMARK VIRTUAL RECORDER", "V");
    form.show();
    // Each page of the table is shown and saved in both languages.
    for (const ui::TSettingsPage& page : ui::SettingsPages()) {
      form.ShowPage(page.number);
      test::SaveScreenshot(form, "settings_" + std::string(language) + "_page" + std::to_string(page.number));
    }
  }
}

TEST_F(SettingsWindow, WavFolderPicker) {
  const std::string chosen = tmp_ / "picked";
  fs::create_directories(chosen);
  QString answer = QString::fromStdString(chosen);
  // The stub returns whatever answer holds at call time, so changing answer later changes the next
  // pick.
  prompts_.pickFolder = [&](const QString&, const QString&) { return answer; };
  ui::TFormSettings form(*settings_, *tables_, 5, nullptr, prompts_);
  auto* edit = form.findChild<QLineEdit*>("EditWAVPath");
  form.findChild<QPushButton*>("ButtonWAVPath")->click();
  // A picked folder is written with a trailing slash.
  EXPECT_EQ(edit->text().toStdString(), chosen + "/");
  // An answer of "-1" means nothing was chosen, and the edit keeps its text.
  answer = "-1";
  edit->setText("unchanged");
  form.findChild<QPushButton*>("ButtonWAVPath")->click();
  EXPECT_EQ(edit->text(), "unchanged");

  ui::TFormSelectFolder picker(QString::fromStdString(chosen), "Pick");
  // The picker reports "-1" until accepted, even after reject.
  EXPECT_EQ(picker.Chosen(), "-1");
  // The folder selection settles in the event loop, so the test waits up to 10 s for it.
  EXPECT_TRUE(test::WaitFor([&] { return picker.SelectedFolder() == QString::fromStdString(chosen); }, 10000));
  picker.show();
  test::SaveScreenshot(picker, "select_folder");
  picker.reject();
  EXPECT_EQ(picker.Chosen(), "-1");
  picker.accept();
  // Accept returns the path without a trailing slash.
  EXPECT_EQ(picker.Chosen().toStdString(), chosen);
}

TEST_F(SettingsWindow, FirstStartListInstallsAndSelects) {
  ui::TFormSelectLanguage form(*tables_);
  auto* list = form.findChild<QListWidget*>("ListBox");
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  // The list shows the built-in languages sorted, with ENGLISH preselected.
  EXPECT_EQ(names, (QStringList{"DEUTSCH", "ENGLISH", "ESPANOL", "FRANCAIS"}));
  EXPECT_EQ(form.SelectedLanguage(), "ENGLISH");
  form.show();
  test::SaveScreenshot(form, "select_language");
  list->setCurrentRow(0);
  form.findChild<QPushButton*>("ButtonOK")->click();
  // OK installs all four INI files and switches to the row chosen, here the first one.
  EXPECT_TRUE(form.Result().lastWriteOk);
  EXPECT_EQ(tables_->CurrentLanguageName(), "DEUTSCH");
  for (const char* file : {"DEUTSCH.INI", "ENGLISH.INI", "ESPANOL.INI", "FRANCAIS.INI"}) {
    EXPECT_TRUE(fs::exists(languages_ + "/" + file)) << file;
  }
}

TEST_F(SettingsWindow, LanguageToolsNewEditCompareSubmitDelete) {
  ASSERT_TRUE(localization::InstallBuiltinLanguages(languages_ + "/").lastWriteOk);
  // The mail client: a stub that records its arguments.
  const std::string bin = tmp_ / "bin", record = tmp_ / "xdg-email.args";
  // The stub writes its arguments to a .part file and then renames it, so WaitFor never reads a
  // half-written record.
  test::WriteFile(bin + "/xdg-email",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + ".part\" && mv \"" + record + ".part\" \"" + record +
                      "\"\n");
  fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The stub's folder is put first on PATH so it is found before any system mail client.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  // The padding and lower case check that a new name is trimmed and upper-cased.
  QString typed = "  klingon ";
  prompts_.input = [&](const QString&, const QString&, QString& text) {
    text = typed;
    return true;
  };
  bool filled = false;
  prompts_.runSendForm = [&](ui::TFormSendLanguage& send) {
    send.show();
    test::SaveScreenshot(send, "send_language");
    send.findChild<QLineEdit*>("EditName")->setText("Kor");
    send.findChild<QLineEdit*>("EditEMail")->setText("kor.example@qonos");
    send.findChild<QPushButton*>("ButtonSend")->click();
    filled = send.Sent();
  };
  ui::TFormSettings form(*settings_, *tables_, 2, nullptr, prompts_);
  form.show();
  EXPECT_EQ(form.Languages(), (QStringList{"DEUTSCH", "ENGLISH", "ESPANOL", "FRANCAIS"}));
  EXPECT_EQ(form.SelectedLanguage(), "ENGLISH");
  test::SaveScreenshot(form, "settings_language_page");

  // New: trimmed, upper case, current, and opened in the editor.
  QPointer<ui::TFormEditLanguage> editor;
  QObject::connect(&form, &ui::TFormSettings::EditorOpened, [&](ui::TFormEditLanguage* e) { editor = e; });
  form.findChild<QToolButton*>("ToolButtonLanNew")->click();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(form.Languages().contains("KLINGON"));
  EXPECT_EQ(form.SelectedLanguage(), "KLINGON");
  EXPECT_EQ(tables_->CurrentLanguageName(), "KLINGON");
  EXPECT_TRUE(editor->windowTitle().endsWith("KLINGON"));
  test::SaveScreenshot(*editor, "edit_language");
  QString text = editor->Memo()->toPlainText();
  text.replace("0=Preferences", "0=Einstellungen der Klingonen");
  editor->Memo()->setPlainText(text);
  // Closing the edited editor asks one question; answer_ is true, so the text is saved and the
  // table reads the new caption.
  editor->close();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(tables_->GetLanguageText("3", "0"), "Einstellungen der Klingonen");

  // A name that leads out of the folder is refused.
  typed = "../evil";
  // The refused name creates no file outside the languages folder and adds nothing to the list.
  form.findChild<QToolButton*>("ToolButtonLanNew")->click();
  EXPECT_FALSE(fs::exists(tmp_ / "home/evil.ini"));
  EXPECT_FALSE(form.Languages().contains("../EVIL"));

  // Compare: one OK line per section, since nothing is left in English.
  form.SelectLanguage("KLINGON");
  form.findChild<QToolButton*>("ToolButtonCheckDifferencesBetweenLanguages")->click();
  ASSERT_EQ(messages_.size(), 1);
  const std::string report = languages_ + "/Differences_KLINGON.txt";
  EXPECT_TRUE(messages_.back().endsWith(QString::fromStdString(report)));
  // The comparison writes Differences_<name>.txt in the languages folder, and its message ends
  // with that path.
  EXPECT_NE(test::ReadFile(report).find("Section [3] OK"), std::string::npos);

  // Submit: ENGLISH is refused with a message; KLINGON reaches the mail client.
  form.SelectLanguage("ENGLISH");
  form.findChild<QToolButton*>("ToolButtonLanSubmit")->click();
  EXPECT_EQ(messages_.back().toStdString(), tables_->GetLanguageText("3", "93"));
  form.SelectLanguage("KLINGON");
  form.findChild<QToolButton*>("ToolButtonLanSubmit")->click();
  EXPECT_TRUE(filled);
  // The mail client runs as a separate process, so the record can appear after the click returns.
  ASSERT_TRUE(test::WaitFor([&] { return fs::exists(record); }, 20000));
  const std::string args = test::ReadFile(record);
  EXPECT_NE(args.find("QUILLMARK NEW LANGUAGE TRANSLATION"), std::string::npos) << args;
  EXPECT_NE(args.find("KLINGON"), std::string::npos) << args;
  EXPECT_NE(args.find("Name = Kor"), std::string::npos) << args;

  // Delete: asked, removed, gone from the list; ENGLISH is never deleted.
  questions_.clear();
  // Delete asks first; with answer_ true, KLINGON's file and its list entry are removed.
  form.findChild<QToolButton*>("ToolButtonLanDelete")->click();
  EXPECT_EQ(questions_.size(), 1);
  EXPECT_FALSE(form.Languages().contains("KLINGON"));
  EXPECT_TRUE(localization::FindLanguageFile(languages_ + "/", "KLINGON").empty());
  form.SelectLanguage("ENGLISH");
  form.findChild<QToolButton*>("ToolButtonLanDelete")->click();
  // Deleting ENGLISH asks nothing and keeps it, so the count stays at one.
  EXPECT_EQ(questions_.size(), 1);
  EXPECT_TRUE(form.Languages().contains("ENGLISH"));
  // PATH is put back so later tests see the original search path.
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
