// The drives as the main window shows them: set-up on the first show, the
// drive and speed lists, eject and load, disc changes and the capacity panel.
// Every drive call runs on the drive controller's worker.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTreeView>

#include "app/app_text.h"
#include "app/disc_space_panel.h"
#include "app/drive_controller.h"
#include "app/job_busy.h"
#include "app/main_window.h"
#include "localization/language_text.h"

namespace qmk::app {

// Routes the drive controller's signals, which arrive from its worker, to the window.
void TFormMasterQMK::ConnectDrives() {
  connect(drives_, &TDriveController::LogLine, this,
          [this](const QString& text, bool timeStamp) { LogLine(text, false, timeStamp); });
  connect(drives_, &TDriveController::HelpLink, this,
          [this](const QString& keyword) { LogHelpLink(keyword, jobs::THelpCategory::kGeneral); });
  connect(drives_, &TDriveController::SetupFinished, this, &TFormMasterQMK::OnDrivesSetUp);
  connect(drives_, &TDriveController::DiscStateReady, this, &TFormMasterQMK::OnDiscState);
  connect(drives_, &TDriveController::DriveSelected, this,
          [this](bool ok, int index, const QString& name, QChar letter) {
            if (!ok) {
              LogLine(Text("11", "69"));
              LogHelpLink(QStringLiteral("unabletorecognizecdburner"), jobs::THelpCategory::kGeneral);
            }
            // fillingCombos_ keeps ComboBoxDriveNameChange from asking the controller to select
            // the drive again.
            fillingCombos_ = true;
            driveCombo_->setCurrentIndex(index);
            fillingCombos_ = false;
            // A failed selection still moves the combo box but leaves the drive name, letter and
            // settings as they were.
            if (!ok) return;
            driveName_ = name;
            driveLetter_ = letter;
            Settings().SetInt("1.44", index);
            // A new drive starts with the stored speed reset to 0, matching ResetSpeedList.
            Settings().SetInt("5.2", 0);
            UpdateCaption();
            LogDriveLine();
            ResetSpeedList();
            RequestDiscState();
          });
  connect(drives_, &TDriveController::SpeedListReady, this, [this](const jobs::TSpeedList& list) {
    speedListBuilding_ = false;
    fillingCombos_ = true;
    speedCombo_->clear();
    for (const jobs::TSpeedEntry& entry : list.entries) {
      // Each factor is limited by ClampSpeedFactor against the known disc's maximum write rate and
      // medium type.
      const int factor = ClampSpeedFactor(entry.factor, disc_.maxWriteKBs, disc_.mediumType);
      speedCombo_->addItem(QString::fromStdString(entry.text), factor);
    }
    if (speedCombo_->count() == 0) speedCombo_->addItem(Text("20", "5"), 0);
    // The drive's choice is clamped into the list: selected 7 with three entries gives index 2,
    // and -1 gives 0.
    speedCombo_->setCurrentIndex(std::clamp(list.selected, 0, speedCombo_->count() - 1));
    fillingCombos_ = false;
    speedListBuilt_ = list.built;
    // Opens the drop-down that eventFilter held back while the list was being built.
    speedCombo_->showPopup();
  });
  connect(drives_, &TDriveController::EjectFinished, this, [this](bool ok) {
    LogLine(Text("11", ok ? "20" : "21"));
    ResetSpeedList();
    RequestDiscState();
  });
  connect(drives_, &TDriveController::LoadFinished, this, [this](bool ok) {
    if (ok) LogLine(Text("11", "22"));
    ResetSpeedList();
    RequestDiscState();
  });
}

// Without a drive controller, nothing is set up and DrivesReady is never emitted.
void TFormMasterQMK::SetupDrives() {
  if (!drives_) return;
  jobs::TDriveRequest request;
  request.aspiLibrary = options_.aspiLibrary;
  drives_->Setup(Settings(), request);
}

void TFormMasterQMK::OnDrivesSetUp(const TDriveSetupResult& result) {
  fillingCombos_ = true;
  driveList_ = result.drives;
  driveCombo_->clear();
  for (const jobs::TDriveInfo& drive : driveList_) {
    // The item data holds the drive's own index, which ComboBoxDriveNameChange passes to
    // SelectDrive.
    driveCombo_->addItem(QString::fromStdString(drive.displayName), drive.index);
  }
  // A negative selection leaves the combo box where the fill put it.
  if (result.selected >= 0) driveCombo_->setCurrentIndex(result.selected);
  fillingCombos_ = false;
  driveName_ = result.displayName;
  driveLetter_ = result.letter;
  if (result.ok && result.selected >= 0) Settings().SetInt("1.44", result.selected);
  UpdateCaption();
  if (result.ok) LogDriveLine();
  ResetSpeedList();
  RequestDiscState();
  emit DrivesReady();
}

void TFormMasterQMK::LogDriveLine() {
  // Nothing is logged until a drive name is known.
  if (driveName_.isEmpty()) return;
  LogLine(driveName_ + QStringLiteral(" - ") + driveLetter_ + QStringLiteral(":"));
  LogLine(Text("11", "0"));
}

void TFormMasterQMK::ComboBoxDriveNameChange(int index) {
  // Ignores the window's own combo fills, a cleared box (index -1) and any change while a job
  // holds the drive.
  if (fillingCombos_ || !drives_ || index < 0) return;
  if (jobBusy_->Busy()) return;
  drives_->SelectDrive(driveCombo_->itemData(index).toInt());
}

// Leaves one default entry with factor 0 and marks the list unbuilt, so the next drop-down asks
// the drive again.
void TFormMasterQMK::ResetSpeedList() {
  fillingCombos_ = true;
  speedCombo_->clear();
  speedCombo_->addItem(Text("20", "5"), 0);
  speedCombo_->setCurrentIndex(0);
  fillingCombos_ = false;
  Settings().SetInt("5.2", 0);
  speedListBuilt_ = false;
}

void TFormMasterQMK::ComboBoxCommandDriveSpeedDropDown() {
  // speedListBuilding_ keeps repeated presses from queueing further requests before SpeedListReady
  // clears it.
  if (!drives_ || speedListBuilding_ || jobBusy_->Busy()) return;
  speedListBuilding_ = true;
  drives_->BuildSpeedList(Settings().Int("5.2"));
}

void TFormMasterQMK::ComboBoxCommandDriveSpeedChange(int index) {
  if (fillingCombos_ || index < 0) return;
  // Entry 0 always stands for the default and stores 0; other entries store their item data, kept
  // within 0..0xFFFF.
  const int factor = index == 0 ? 0 : speedCombo_->itemData(index).toInt();
  Settings().SetInt("5.2", std::clamp(factor, 0, 0xFFFF));
}

bool TFormMasterQMK::eventFilter(QObject* watched, QEvent* event) {
  // The speed list is built on the first drop-down after every reset; the
  // drive answers on the worker and the list opens when it is ready.
  if (watched == speedCombo_ && !speedListBuilt_ && drives_ && speedCombo_->isEnabled()) {
    const bool mouse = event->type() == QEvent::MouseButtonPress;
    bool key = false;
    if (event->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent*>(event)->key();
      key = k == Qt::Key_F4 || k == Qt::Key_Space || k == Qt::Key_Down || k == Qt::Key_Up;
    }
    if (mouse || key) {
      ComboBoxCommandDriveSpeedDropDown();
      // Swallowing the event keeps the empty list from opening; SpeedListReady opens it.
      return true;
    }
  }
  if (tree_ && watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // A press where there is no node leaves nothing focused.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!tree_->indexAt(mouse->position().toPoint()).isValid()) {
      tree_->setCurrentIndex(QModelIndex());
      tree_->clearSelection();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormMasterQMK::OnMediaChanged(QChar letter) {
  if (letter != driveLetter_) return;
  // A job on the drive sees the change itself; the window looks once it ended.
  jobBusy_->RunWhenIdle(
      [this] {
        ResetSpeedList();
        RequestDiscState();
      },
      QStringLiteral("media-change"));
}

void TFormMasterQMK::RequestDiscState() {
  if (!drives_) return;
  // At most one query is in flight. Requests made while one is pending set a flag, so three such
  // requests cause a single extra query after the answer.
  if (discQueryPending_) {
    discQueryAgain_ = true;
    return;
  }
  discQueryPending_ = true;
  drives_->QueryDisc();
}

void TFormMasterQMK::OnDiscState(const jobs::TDiscState& state) {
  discQueryPending_ = false;
  disc_ = state;
  // discKnown_ stays true from the first answer on, so the panel only treats the disc as ready
  // after a query has come back.
  discKnown_ = true;
  PaintCapacity();
  emit DiscStateShown();
  if (discQueryAgain_) {
    discQueryAgain_ = false;
    RequestDiscState();
  }
}

// Recomputed from the whole compilation's totals and the last disc state, so it can run again
// after any change to either.
void TFormMasterQMK::PaintCapacity() {
  const compilation::TTotals totals = compilation_.Totals();
  compilation::TCapacityInput input;
  input.audioSeconds = totals.audioSeconds;
  input.bytes = totals.bytes;
  // The panel counts the whole compilation, not only the last batch added.
  input.filesAdded = totals.files;
  input.foldersAdded = totals.folders;
  input.discReady = discKnown_ && disc_.ready;
  input.discWritable = disc_.writable;
  input.freeBlocks = disc_.freeBlocks;
  // The drive's capability codes, when known; the virtual recorder writes every medium.
  input.capabilities = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  capacity_ = compilation::UpdateCapacityPanel(input);
  discSpace_->Show(capacity_);
}

void TFormMasterQMK::ActionEjectExecute() {
  // Eject and load are ignored without a drive controller or while a job holds the drive.
  if (!drives_ || jobBusy_->Busy()) return;
  drives_->Eject();
}

void TFormMasterQMK::ActionLoadExecute() {
  if (!drives_ || jobBusy_->Busy()) return;
  drives_->LoadTray();
}

}  // namespace qmk::app
