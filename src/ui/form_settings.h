// The settings window: a list of pages at the left, the chosen page (each
// in its own scroll area, so a small screen still reaches every control)
// and OK / Cancel / Apply. The controls and the settings they edit come from
// the table of settings_controls.h.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "localization/language_tables.h"
#include "localization/language_tools.h"
#include "ui/disc_windows_common.h"
#include "ui/settings_controls.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QStackedWidget;
class QTreeWidget;

namespace qmk::ui {

class TFormEditLanguage;
class TFormSendLanguage;

// What the window asks the person; tests answer instead.
struct TSettingsPrompts {
  localization::TAskYesNo ask;  // Yes/No questions
  TMessageSink message;
  // An input box; false when cancelled.
  std::function<bool(const QString& title, const QString& prompt, QString& text)> input;
  // The folder picker: the chosen folder or "-1".
  std::function<QString(const QString& caption, const QString& start)> pickFolder;
  // Runs the submission window (modal by default).
  std::function<void(TFormSendLanguage& form)> runSendForm;
};

class TFormSettings : public QDialog {
  Q_OBJECT

 public:
  // `settings` is the program's settings (the source of every job's
  // settings); `page` is the page shown first.
  TFormSettings(config::TSettings& settings, localization::TLanguageTables& tables, int page = 1,
                QWidget* parent = nullptr, TSettingsPrompts prompts = {});

  // The drive shown on the data and audio pages; `letter` without ":".
  void SetDrive(const QString& name, const QString& letter);
  void ShowPage(int page);
  int CurrentPage() const { return currentPage_; }

  // What the controls hold now.
  TControlValues Values() const;
  // Sets a control's value as the person would (tests drive the window
  // through this and through the widgets).
  bool SetValue(const std::string& valueKey, const std::string& value);

  // Copies the controls into the settings and takes the selected language;
  // returns the keys whose value changed and emits Applied. Saving the
  // configuration is the caller's.
  QStringList Apply();

  // The language list's entries and selection.
  QStringList Languages() const;
  QString SelectedLanguage() const;
  void SelectLanguage(const QString& name);

 public slots:
  void ToolButtonLanNewClick();
  void ToolButtonLanDeleteClick();
  void ToolButtonLanModifyClick();
  void ToolButtonLanSubmitClick();
  void ToolButtonCheckDifferencesBetweenLanguagesClick();
  void FillLanguageList();

 signals:
  // After OK or Apply: the changed keys (the language "0.4" among them when
  // it changed). The receiver saves the configuration.
  void Applied(const QStringList& changedKeys);
  void EditorOpened(TFormEditLanguage* editor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildPage(const TSettingsPage& page);
  QWidget* BuildLanguagePage();
  QWidget* BuildControl(const TSettingControl& control);
  void LoadValues();
  void ButtonWAVPathClick();
  void FitToScreen();
  QString Text3(const char* key) const;

  config::TSettings& settings_;
  localization::TLanguageTables& tables_;
  TSettingsPrompts prompts_;
  localization::TAskYesNo editorAsk_;  // the caller's, or null
  QListWidget* menu_;
  QStackedWidget* pages_;
  std::map<std::string, QWidget*> controls_;
  std::map<std::string, QLabel*> cacheLabels_;
  std::map<QLabel*, QCheckBox*> checkCaptions_;
  QTreeWidget* warnings_ = nullptr;
  QListWidget* languages_ = nullptr;
  std::vector<QLabel*> driveNames_, driveLetters_;
  int currentPage_ = 0;
  bool filling_ = false;
};

}  // namespace qmk::ui
