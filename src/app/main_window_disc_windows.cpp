// The windows the main window opens about the disc and the program: disc
// information, the sessions window and the session it leaves for the next
// data burn, the settings window on its pages, and the language list of the
// first start.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QToolButton>

#include "app/app_text.h"
#include "app/drive_controller.h"
#include "app/job_busy.h"
#include "app/main_window.h"
#include "app/media_monitor.h"
#include "compilation/qt/compilation_model.h"
#include "localization/language_tables.h"
#include "ui/form_disc_info.h"
#include "ui/form_language_windows.h"
#include "ui/form_sessions.h"
#include "ui/form_settings.h"
#include "ui/window_job_host.h"

namespace qmk::app {

namespace {

void BringUp(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

// A new window in the middle of the screen the main window is on.
void CentreOnScreen(QWidget* window, const QWidget* owner) {
  if (window->layout()) window->layout()->activate();
  if (QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
}

}  // namespace

void TFormMasterQMK::ConnectDiscWindows() {
  sessionChoice_ = new ui::TSessionChoice(this);
  connect(sessionChoice_, &ui::TSessionChoice::Changed, this, &TFormMasterQMK::OnSessionChoiceChanged);
  connect(Action("ActionImportSession"), &QAction::triggered, this,
          &TFormMasterQMK::ActionImportSessionExecute);
  connect(Action("ActionSettings"), &QAction::triggered, this, [this] { OpenSettings(1); });
  connect(Action("ActionLanguage"), &QAction::triggered, this, [this] { OpenSettings(2); });
  connect(volumeHelp_, &QToolButton::clicked, this, [this] { OpenSettings(4); });

  // A session number means nothing on another disc or in another drive.
  for (TMediaMonitor* monitor : monitors_) {
    connect(monitor, &TMediaMonitor::MediaChanged, this, [this](QChar letter) {
      if (letter == driveLetter_) sessionChoice_->DiscChanged();
    });
  }
  if (drives_) {
    connect(drives_, &TDriveController::DriveSelected, sessionChoice_, &ui::TSessionChoice::DiscChanged);
  }
  // A burn that imported the session used it up (the job's end clears the
  // compilation's number; the choice and its status line follow).
  connect(jobHost_, &ui::TWindowJobHost::JobFinished, this, [this] {
    if (compilation_.importedSession == 0) sessionChoice_->DiscChanged();
  });
}

// --- disc information and sessions -----------------------------------------

ui::TDiscQuery TFormMasterQMK::WindowDiscQuery() {
  return [this](QObject* context, std::function<void(const ui::TDiscQueryResult&)> done) {
    // The drive worker asks, so the session is used by one thread at a time;
    // a drive that a job holds (or is about to) is not asked at all.
    if (!drives_ || jobBusy_->Busy()) {
      const bool busy = drives_ != nullptr;
      QMetaObject::invokeMethod(context, [done, busy] { done({busy, {}}); }, Qt::QueuedConnection);
      return;
    }
    drives_->QueryDiscClaimed(context, [done](bool busy, const jobs::TDiscState& disc) { done({busy, disc}); });
  };
}

void TFormMasterQMK::DiscInformation() {
  if (discInfo_) {
    BringUp(discInfo_);
    discInfo_->ButtonRefreshInfoClick();
    return;
  }
  auto* form = new ui::TFormDiscInfo(WindowDiscQuery(), this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  discInfo_ = form;
  CentreOnScreen(form, this);
  BringUp(form);  // the first show asks the drive
}

void TFormMasterQMK::ActionImportSessionExecute() {
  if (sessions_) {
    BringUp(sessions_);
    return;
  }
  if (sessionsAsked_) return;
  sessionsAsked_ = true;
  // Only a disc with a complete session has one to import.
  WindowDiscQuery()(this, [this](const ui::TDiscQueryResult& result) {
    sessionsAsked_ = false;
    if (!result.busy && result.disc.sessions < 1) {
      ui::ShowMessageBox(this, Text("11", "100"));
      return;
    }
    auto* form = new ui::TFormSessions(WindowDiscQuery(), *sessionChoice_, this);
    form->setWindowModality(Qt::ApplicationModal);
    sessions_ = form;
    CentreOnScreen(form, this);
    BringUp(form);
  });
}

void TFormMasterQMK::OnSessionChoiceChanged(int session, const QString& statusText) {
  compilation_.importedSession = session;
  if (!statusText.isEmpty()) {
    sessionStatus_ = statusText;
    SetStatusText(statusText);
    return;
  }
  // Forgotten: the status line stops announcing it, unless something else
  // has been shown there since.
  if (!sessionStatus_.isEmpty() && statusText_ == sessionStatus_) SetStatusText(Text("10", "0"));
  sessionStatus_.clear();
}

// --- settings ---------------------------------------------------------------

void TFormMasterQMK::RunDialog(QDialog& dialog) {
  if (options_.runDialog) {
    options_.runDialog(dialog);
  } else {
    dialog.exec();
  }
}

void TFormMasterQMK::OpenSettings(int page) {
  if (settingsForm_) {
    BringUp(settingsForm_);
    return;
  }
  auto* form = new ui::TFormSettings(Settings(), localization::ProcessLanguageTables(), page, this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  settingsForm_ = form;
  form->SetDrive(driveName_, driveLetter_.isNull() ? QString() : QString(driveLetter_));
  connect(form, &ui::TFormSettings::Applied, this, &TFormMasterQMK::OnSettingsApplied);
  // At the top of the screen, centred across it.
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    form->move(area.left() + std::max(0, (area.width() - form->width()) / 2), area.top());
  }
  if (options_.runDialog) {
    options_.runDialog(*form);
    delete settingsForm_.data();
    return;
  }
  // Modal without a nested event loop: the caller (a menu, a toolbar
  // button, a screen reader's action) returns at once.
  form->setWindowModality(Qt::ApplicationModal);
  BringUp(form);
}

void TFormMasterQMK::OnSettingsApplied(const QStringList& changedKeys) {
  // The language was selected by the window (its texts re-applied through
  // the language hooks); everything else is read where it is used, so
  // saving and the folder sizes of the tree are what is left.
  configuration_.Save();
  if (changedKeys.contains(QStringLiteral("0.9"))) model_->SetShowFolderSizes(Settings().Bool("0.9"));
  RefreshCompilationState(false);
}

// --- the first start's language ---------------------------------------------

bool TFormMasterQMK::LanguageChosen() const {
  std::string stored;
  return !firstRun_ && configuration_.Table().ReadKey("0.4", stored);
}

void TFormMasterQMK::SelectFirstLanguage() {
  // Closing the list installs the built-in languages and makes the chosen
  // one current; the language hooks store it and re-apply the texts.
  ui::TFormSelectLanguage form(localization::ProcessLanguageTables());
  RunDialog(form);
  form.done(QDialog::Accepted);  // installs once, however the list was left
}

}  // namespace qmk::app
