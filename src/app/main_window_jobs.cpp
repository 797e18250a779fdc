// The jobs started from the window: data disc, ISO image build and burn,
// erase, audio CD, and the burn-mode choice. The jobs run on their own
// worker through the window job host; the window hides behind the progress
// window and takes the job's changed settings back when it ends.
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QLineEdit>
#include <QMessageBox>

#include "app/app_text.h"
#include "app/drive_controller.h"
#include "app/main_window.h"
#include "jobs/audio_jobs.h"
#include "jobs/data_jobs.h"
#include "localization/language_text.h"
#include "ui/form_select_burn_mode.h"
#include "ui/form_shutdown.h"
#include "ui/form_warning.h"
#include "ui/power_off.h"
#include "ui/window_job_host.h"

namespace qmk::app {

namespace {

// Filter shared by the save dialog for a new image file and the open dialog for an image to burn.
const QString kIsoFilter = QStringLiteral("ISO Files (*.iso)");

}  // namespace

void TFormMasterQMK::BuildJobHost() {
  // An own warning asker is made only when the options bring none; warningAsker_ keeps it alive
  // for as long as the host holds the raw pointer it is handed.
  if (!options_.asker) warningAsker_ = std::make_unique<ui::TFormWarningAsker>(this);
  ui::TWindowJobHostOptions hostOptions;
  hostOptions.asker = options_.asker ? options_.asker : warningAsker_.get();
  jobHost_ = new ui::TWindowJobHost(Settings(), hostOptions, this);
  connect(jobHost_, &ui::TWindowJobHost::LogLineRequested, this,
          [this](const QString& text, bool stamp) { LogLine(text, false, stamp); });
  connect(jobHost_, &ui::TWindowJobHost::HelpLinkRequested, this,
          [this](const QString& keyword, int category) {
            // The category crosses the signal as an int and is cast back to THelpCategory
            // unchecked.
            LogHelpLink(keyword, static_cast<jobs::THelpCategory>(category));
          });
  connect(jobHost_, &ui::TWindowJobHost::MessageRequested, this, [this](const QString& text) {
    // The box is modal on the window, and exec() blocks this handler until OK is pressed.
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBoxJob"));
    box.exec();
  });
  connect(jobHost_, &ui::TWindowJobHost::StatusTextChanged, this, &TFormMasterQMK::SetStatusText);
  connect(jobHost_, &ui::TWindowJobHost::TrayStateChanged, this, [this](int number, const QColor& colour) {
    if (!tray_) return;
    // A negative number means there is no percentage to show, so the tray goes back to the
    // window's own icon.
    if (number < 0) {
      tray_->setIcon(windowIcon());
      return;
    }
    // The job's percentage as the tray icon, drawn at the screen's scale.
    const qreal scale = devicePixelRatioF();
    // At a scale of 2 the pixmap is 32 by 32 pixels, but after setDevicePixelRatio the drawing
    // below still works in 16 by 16 logical units.
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    // Three digits such as 100 only fit the 16-pixel square at 8 pixels; one or two digits get 11.
    font.setPixelSize(number >= 100 ? 8 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(number));
    // The painter is ended before the pixmap becomes the icon.
    painter.end();
    tray_->setIcon(QIcon(pixmap));
  });
  connect(jobHost_, &ui::TWindowJobHost::LinkClicked, this, &TFormMasterQMK::OnLogLinkClicked);
  connect(jobHost_, &ui::TWindowJobHost::ProgressWindowOpened, this, &QWidget::hide);
  connect(jobHost_, &ui::TWindowJobHost::ProgressWindowClosed, this, [this] {
    // While the window is closing it is not shown again.
    if (closing_) return;
    show();
    raise();
    activateWindow();
  });
  connect(jobHost_, &ui::TWindowJobHost::JobFinished, this, &TFormMasterQMK::OnJobFinished);
  connect(jobHost_, &ui::TWindowJobHost::ShutDownRequested, this, &TFormMasterQMK::ShowShutDown);
}

void TFormMasterQMK::StartJob(std::unique_ptr<jobs::TJob> job, const QString& imageFile) {
  // A refused start drops the job: its unique_ptr is destroyed on return and nothing is logged.
  if (!jobHost_ || jobHost_->Running() || jobBusy_->Busy()) return;
  ui::TJobDisplay display;
  display.imageFile = imageFile;
  // The job borrows the drive session: the drive worker must be done with it.
  jobToken_ = jobBusy_->Hold(Text("12", "9"), [this] {
    if (jobHost_) jobHost_->RequestStop();
  });
  // Wrapping the move-only job in a shared_ptr lets `run` be copied into the Idle handler, while
  // the job is still moved into the host only once.
  auto start = std::make_shared<std::unique_ptr<jobs::TJob>>(std::move(job));
  auto run = [this, start, display] {
    // If the host refuses to start, the token is released at once so jobBusy_ does not stay busy
    // with no job running.
    if (!jobHost_->Start(std::move(*start), display)) jobToken_.reset();
  };
  // With drive work still pending, the start waits for the next Idle. The handler disconnects
  // itself first, so a later Idle cannot start the job twice. The connection sits in a shared_ptr
  // so the handler can reach its own handle.
  if (drives_ && drives_->Pending() > 0) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(drives_, &TDriveController::Idle, this, [connection, run] {
      QObject::disconnect(*connection);
      run();
    });
  } else {
    run();
  }
}

void TFormMasterQMK::OnJobFinished(const jobs::TJobResult& result) {
  for (const auto& [key, value] : result.changedSettings) Settings().SetChecked(key, value);
  // Counters and remembered answers survive a crash of the program later.
  configuration_.Save();
  // Only a drive job clears the imported session; an image-file job leaves it for the next burn.
  if (driveJob_) compilation_.importedSession = 0;
  // driveJob_ is read before it is cleared, because it decides whether the disc is asked about
  // again.
  const bool askDisc = driveJob_;
  driveJob_ = false;
  jobToken_.reset();
  RefreshCompilationState(false);
  if (askDisc) {
    // A drive job may have changed the disc, so the speed list is rebuilt and the disc state is
    // requested afresh.
    ResetSpeedList();
    RequestDiscState();
  }
}

void TFormMasterQMK::StartDataJob(bool toImageFile) {
  // The volume field is written to the settings before the job is built, so the job reads the name
  // now shown.
  Settings().SetText("5.1", volumeEdit_->text().toStdString());
  QString imageFile;
  if (toImageFile) {
    // Only the image path checks for an empty compilation here.
    if (compilation_.Empty()) {
      LogLine(Text("11", "5"));
      return;
    }
    imageFile = QFileDialog::getSaveFileName(this, Text("1", "6"), QString(), kIsoFilter);
    imageFile = imageFile.trimmed();
    if (imageFile.isEmpty()) return;
    // A name without a suffix gets one: "backup" becomes "backup.iso", while "backup.img" stays as
    // it is.
    if (QFileInfo(imageFile).suffix().isEmpty()) imageFile += QStringLiteral(".iso");
  } else if (!drives_) {
    return;
  }
  jobs::TDataJobParams params;
  params.tree = compilation::CloneTree(compilation_.Root());
  params.filesAdded = compilation_.filesAdded;
  params.foldersAdded = compilation_.foldersAdded;
  // An image file always starts from session 0; only a drive burn continues the imported session.
  params.importSession = toImageFile ? 0 : compilation_.importedSession;
  params.imageFile = imageFile.toStdString();
  driveJob_ = !toImageFile;
  // An image job gets a null session pointer, since it never touches the drive.
  StartJob(jobs::MakeDataJob(toImageFile ? nullptr : &drives_->Session(), std::move(params)), imageFile);
}

void TFormMasterQMK::BurnImage(const std::string& imageFile) {
  if (!drives_) return;
  QString file = QString::fromStdString(imageFile);
  // An empty path means none was passed in, so the user is asked; cancelling the dialog ends here.
  if (file.isEmpty()) {
    file = QFileDialog::getOpenFileName(this, Text("1", "5"), QString(), kIsoFilter);
    if (file.isEmpty()) return;
  }
  // A file that has vanished meanwhile: nothing happens.
  if (!QFileInfo(file).isFile()) return;
  Settings().SetText("5.1", volumeEdit_->text().toStdString());
  jobs::TBurnImageParams params;
  params.imageFile = file.toStdString();
  driveJob_ = true;
  StartJob(jobs::MakeBurnImageJob(drives_->Session(), std::move(params)), file);
}

void TFormMasterQMK::EraseDisc() {
  if (!drives_) return;
  jobs::TEraseParams params;
  // The quick or full choice comes from the checkbox as it stands when erasing starts.
  params.quick = quickErase_->isChecked();
  driveJob_ = true;
  StartJob(jobs::MakeEraseJob(drives_->Session(), params));
}

void TFormMasterQMK::ActionBurnAudioExecute() {
  if (!drives_) return;
  Settings().SetText("5.1", volumeEdit_->text().toStdString());
  jobs::TAudioJobParams params;
  // The audio job gets the tree and the counters like a data job, but no import session and no
  // image file.
  params.tree = compilation::CloneTree(compilation_.Root());
  params.filesAdded = compilation_.filesAdded;
  params.foldersAdded = compilation_.foldersAdded;
  driveJob_ = true;
  StartJob(jobs::MakeAudioJob(drives_->Session(), std::move(params)));
}

void TFormMasterQMK::ChooseAndStartBurn() {
  // The state is refreshed first so the enabled state of ActionBurnAudio is current; when audio
  // cannot be burnt, the data burn starts without asking.
  RefreshCompilationState(false);
  if (!Action(QStringLiteral("ActionBurnAudio"))->isEnabled()) {
    ActionBurnExecute();
    return;
  }
  // One burn-mode window at a time.
  if (auto* open = findChild<ui::TFormSelectBurnMode*>()) {
    open->raise();
    open->activateWindow();
    return;
  }
  // The form is a child of the window, which is how findChild above finds it while it is open.
  auto* form = new ui::TFormSelectBurnMode(this);
  connect(form, &ui::TFormSelectBurnMode::BurnDataChosen, this, &TFormMasterQMK::ActionBurnExecute);
  connect(form, &ui::TFormSelectBurnMode::BurnAudioChosen, this, &TFormMasterQMK::ActionBurnAudioExecute);
  // Cancelling brings the main window back up.
  connect(form, &ui::TFormSelectBurnMode::Cancelled, this, [this] {
    show();
    raise();
  });
  form->show();
}

void TFormMasterQMK::ShowShutDown() {
  // An injected power-off is preferred; otherwise one system power-off is made on first use and
  // kept in ownPowerOff_ for later calls.
  if (!options_.powerOff && !ownPowerOff_) ownPowerOff_ = ui::MakeSystemPowerOff();
  ui::IPowerOff& powerOff = options_.powerOff ? *options_.powerOff : *ownPowerOff_;
  hide();
  auto* form = new ui::TFormShutDown(powerOff, this);
  // The form deletes itself when closed, so each call makes a fresh one.
  form->setAttribute(Qt::WA_DeleteOnClose);
  // The compilation has just gone onto the disc and nobody is there to
  // answer: the power-off closes the window without the save question.
  connect(form, &ui::TFormShutDown::CloseMainWindow, this, [this] {
    // The flag must be set before close() runs, since closing reads it.
    closingForPowerOff_ = true;
    close();
  });
  connect(form, &ui::TFormShutDown::ShowMainWindow, this, [this] {
    show();
    raise();
  });
  form->show();
}

}  // namespace qmk::app
