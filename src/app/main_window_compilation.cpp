// The compilation commands of the main window: adding (drops, paste, command
// lines, playlists), hand-made folders, renaming, deleting, projects.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "app/app_text.h"
#include "app/main_window.h"
#include "ui/form_warning.h"
#include "compilation/playlists.h"
#include "compilation/project_file.h"
#include "compilation/qt/compilation_model.h"
#include "localization/language_text.h"
#include "ui/accessible_names.h"

namespace qmk::app {

namespace {

// Name filter shared by the open and save project dialogs; the save dialog adds the "qmk" suffix
// itself when the typed name has none.
QString ProjectFilter() { return QStringLiteral("Quillmark project (*.qmk)"); }

}  // namespace

// Must be paired with EndBulkAdding. The started timer calls TimerRefreshStatusTimer, which keeps
// putting the bulk counter's progress text into the caption while a long add runs.
void TFormMasterQMK::BeginBulkAdding() {
  bulk_.BeginBulkAdding(false);
  SetWaitCursor(true);
  timerRefreshStatus_->start();
}

// Ticks that arrive once the bulk add has ended change nothing, so the caption EndBulkAdding
// restored stays.
void TFormMasterQMK::TimerRefreshStatusTimer() {
  if (bulk_.Active()) UpdateCaption(QString::fromStdString(bulk_.TickText()));
}

// Undoes BeginBulkAdding in reverse order; UpdateCaption without text restores the normal caption
// before the compilation state is refreshed.
void TFormMasterQMK::EndBulkAdding() {
  bulk_.EndBulkAdding();
  timerRefreshStatus_->stop();
  SetWaitCursor(false);
  UpdateCaption();
  RefreshCompilationState(true);
}

// Finds the bottom-most visible node: it starts at the last top-level row and goes down to the
// last child while that row is expanded. Example: rows A and B, B expanded with b1 and b2, b2
// collapsed, so it scrolls to b2. In an empty model, row -1 is invalid and nothing scrolls.
void TFormMasterQMK::ScrollToLastNode() {
  QModelIndex last = model_->index(model_->rowCount() - 1, 0);
  while (last.isValid() && tree_->isExpanded(last) && model_->rowCount(last) > 0) {
    last = model_->index(model_->rowCount(last) - 1, 0, last);
  }
  if (last.isValid()) tree_->scrollTo(last);
}

// BeginChange/EndChange bracket the whole batch, so the view is told once rather than for each
// path; paths are added in the order given.
void TFormMasterQMK::AddPaths(const std::vector<std::string>& paths) {
  BeginBulkAdding();
  model_->BeginChange();
  for (const auto& path : paths) compilation_.AddPath(path);
  model_->EndChange();
  ScrollToLastNode();
  EndBulkAdding();
}

void TFormMasterQMK::AddPlaylists(const std::vector<std::string>& playlists) {
  BeginBulkAdding();
  model_->BeginChange();
  compilation::ExpandPlaylists(compilation_, playlists);
  model_->EndChange();
  ScrollToLastNode();
  EndBulkAdding();
}

// The model is bracketed even when nothing matched; the result tells whether a top-level entry
// with that text was removed.
bool TFormMasterQMK::RemoveTopLevel(const std::string& text) {
  model_->BeginChange();
  const bool removed = compilation_.RemoveTopLevel(text);
  model_->EndChange();
  return removed;
}

// When the save question is cancelled the current compilation stays. When the load fails, the
// project path and the changed flag are left as they were.
void TFormMasterQMK::LoadProject(const std::string& path) {
  if (!MayDiscardCompilation()) return;
  SetWaitCursor(true);
  std::string volumeName;
  // A loaded project refreshes the state through the model's change signal.
  loadingProject_ = true;
  const bool loaded = model_->LoadProjectFile(QString::fromStdString(path), volumeName);
  loadingProject_ = false;
  if (loaded) {
    volumeEdit_->setText(QString::fromStdString(volumeName));
    // Stores the loaded volume name in the settings as well as in the edit field.
    Settings().SetText("5.1", volumeName);
    if (!compilation_.Empty()) ShowTree();
    projectPath_ = QString::fromStdString(path);
    changed_ = false;
    UpdateCaption();
  }
  SetWaitCursor(false);
}

// Returns true when there is nothing to lose (unchanged or empty) or the user discards. It returns
// false on Cancel, on a closed box, or when saving fails.
bool TFormMasterQMK::MayDiscardCompilation() {
  if (!changed_ || compilation_.Empty()) return true;
  QMessageBox box(QMessageBox::Question, windowTitle(), ui::ProgramText(ui::TProgramText::kSaveChanges),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("MessageBoxSaveChanges"));
  QPushButton* save = box.addButton(ui::ProgramText(ui::TProgramText::kSave), QMessageBox::AcceptRole);
  save->setObjectName(QStringLiteral("ButtonSave"));
  QPushButton* discard = box.addButton(ui::ProgramText(ui::TProgramText::kDiscard), QMessageBox::DestructiveRole);
  discard->setObjectName(QStringLiteral("ButtonDiscard"));
  QPushButton* cancel = box.addButton(ui::ProgramText(ui::TProgramText::kCancel), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  // Enter saves; Esc (and a window closed without an answer) keeps everything.
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  // A runDialog hook in the options takes over running the box instead of exec().
  if (options_.runDialog) {
    options_.runDialog(box);
  } else {
    box.exec();
  }
  if (box.clickedButton() == discard) {
    // The '&' marks the accelerator in the button text and is removed for the log.
    LogLine(QStringLiteral("%1: %2").arg(ui::ProgramText(ui::TProgramText::kSaveChanges),
                                          ui::ProgramText(ui::TProgramText::kDiscard).remove('&')));
    return true;
  }
  if (box.clickedButton() != save) return false;
  // Without a known path the save dialog runs. Success is read from changed_, which only
  // SaveProjectTo clears, so a cancelled dialog also returns false.
  if (!projectPath_.isEmpty()) return SaveProjectTo(projectPath_);
  ActionSaveProjectExecute();
  return !changed_;
}

// On failure the project path and the changed flag are untouched. On success the message stays in
// the status bar for 10 seconds and also goes to the log.
bool TFormMasterQMK::SaveProjectTo(const QString& path) {
  SetWaitCursor(true);
  const bool saved = compilation::SaveProject(path.toStdString(), compilation_, volumeEdit_->text().toStdString());
  SetWaitCursor(false);
  if (!saved) return false;
  projectPath_ = path;
  changed_ = false;
  UpdateCaption();
  const QString done = ui::ProgramText(ui::TProgramText::kSaved).arg(QFileInfo(path).fileName());
  statusBar()->showMessage(done, 10000);
  LogLine(done);
  return true;
}

void TFormMasterQMK::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry file paths are accepted, so other data shows the no-drop cursor.
  if (!compilation::TCompilationModel::FilePaths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void TFormMasterQMK::dropEvent(QDropEvent* event) {
  const QStringList paths = compilation::TCompilationModel::FilePaths(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  BringToFront();
  std::vector<std::string> list;
  for (const QString& path : paths) list.push_back(path.toStdString());
  // Paths are handed over as plain strings in the order of the drop.
  HandOverToCompilation(list, ui::TAddOrder::FirstLast);
}

void TFormMasterQMK::ActionPasteExecute() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Clipboards without file paths are ignored before the wait cursor or the timer start.
  if (compilation::TCompilationModel::FilePaths(data).isEmpty()) return;
  BeginBulkAdding();
  model_->Paste(data);
  EndBulkAdding();
}

std::optional<QModelIndex> TFormMasterQMK::FocusedIndex() const {
  const QModelIndex current = tree_->currentIndex();
  // The current index counts only while it is also selected. Column 0 is returned because the
  // model's folder and edit calls address the row there.
  if (current.isValid() && tree_->selectionModel()->isSelected(current)) return current.siblingAtColumn(0);
  return std::nullopt;
}

void TFormMasterQMK::ActionNewFolderExecute() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("InputBoxFolderName"));
  dialog.setWindowTitle(Text("1", "3"));
  dialog.setLabelText(Text("1", "4"));
  dialog.setTextValue(QString());
  if (dialog.exec() != QDialog::Accepted) return;
  const QString answer = dialog.textValue();
  // With no focused node the invalid index is passed as the parent; the typed name goes to the
  // model unchanged, and an invalid result leaves the tree as it was.
  const QModelIndex created = model_->NewFolder(FocusedIndex().value_or(QModelIndex()), answer);
  if (created.isValid()) {
    ShowTree();
    tree_->setCurrentIndex(created);
    tree_->scrollTo(created);
  }
}

void TFormMasterQMK::ActionRenameExecute() {
  if (const auto focused = FocusedIndex()) tree_->edit(*focused);
}

void TFormMasterQMK::ActionDeleteSelectedExecute() {
  const QModelIndexList selected = tree_->selectionModel()->selectedRows(0);
  if (selected.isEmpty()) return;
  // Tests can inject an asker; otherwise the window answers through its own ShowWarning.
  localization::IWarningAsker& asker = options_.asker ? *options_.asker : *this;
  if (!localization::Confirm(Settings(), config::TConfirmation::DeleteSelected, asker)) return;
  // selectedRows(0) gives one index per row, however many columns are selected.
  model_->DeleteNodes(selected);
}

void TFormMasterQMK::DeleteAll() {
  // An empty compilation is not cleared and asks no question.
  if (compilation_.Empty()) return;
  localization::IWarningAsker& asker = options_.asker ? *options_.asker : *this;
  if (!localization::Confirm(Settings(), config::TConfirmation::DeleteAll, asker)) return;
  model_->BeginChange();
  compilation_.Clear();
  model_->EndChange();
  RefreshCompilationState(true);
}

void TFormMasterQMK::ActionDeleteAllExecute() { DeleteAll(); }

void TFormMasterQMK::ActionNewProjectExecute() {
  localization::IWarningAsker& asker = options_.asker ? *options_.asker : *this;
  // Two questions in order: the confirmation setting first, then the save-or-discard box, which
  // may save before the clearing.
  if (!localization::Confirm(Settings(), config::TConfirmation::NewCompilation, asker)) return;
  if (!MayDiscardCompilation()) return;
  volumeEdit_->clear();
  // The stored volume name is cleared along with the edit field.
  Settings().SetText("5.1", "");
  model_->BeginChange();
  compilation_.Clear();
  model_->EndChange();
  projectPath_.clear();
  changed_ = false;
  UpdateCaption();
  RefreshCompilationState(true);
}

void TFormMasterQMK::ActionSelectAllExecute() {
  // The tree is shown first so that the selection is visible.
  ShowTree();
  tree_->selectAll();
}

void TFormMasterQMK::ActionLoadProjectExecute() {
  const QString path = QFileDialog::getOpenFileName(this, Text("2", "90"), QString(), ProjectFilter());
  // An empty path means the dialog was cancelled.
  if (!path.isEmpty()) LoadProject(path.toStdString());
}

void TFormMasterQMK::ActionSaveProjectExecute() {
  QFileDialog dialog(this, Text("2", "92"), QString(), ProjectFilter());
  dialog.setObjectName(QStringLiteral("SaveDialogSaveProject"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("qmk"));
  // Pre-selects the current project file so that saving again offers the same name.
  if (!projectPath_.isEmpty()) dialog.selectFile(projectPath_);
  if (options_.runDialog) {
    options_.runDialog(dialog);
  } else {
    dialog.exec();
  }
  // result() is read after either way of running the dialog; a hook that closes without accepting
  // saves nothing.
  if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveProjectTo(dialog.selectedFiles().first());
}

void TFormMasterQMK::ShowTreePopup(const QPoint& pos) {
  // A right-click on empty space clears the current node, so the menu's actions are refreshed as
  // if nothing were focused.
  if (!tree_->indexAt(pos).isValid()) tree_->setCurrentIndex(QModelIndex());
  RefreshCompilationState(false);
  UpdatePasteAction();
  treeMenu_->popup(tree_->viewport()->mapToGlobal(pos));
}

// The window is its own IWarningAsker; an injected asker takes precedence over the warning form.
localization::TWarningAnswer TFormMasterQMK::ShowWarning(const localization::TWarningRequest& request) {
  if (options_.asker) return options_.asker->ShowWarning(request);
  return ui::TFormWarning::Ask(request, this);
}

}  // namespace qmk::app
