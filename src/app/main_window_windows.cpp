// The windows the main window opens around the compilation: the add-files
// browser, the drop window that stands in for the main window, the
// properties of an item, the printed listing and the toolbar customisation.
#include <QItemSelectionModel>
#include <algorithm>
#include <QLineEdit>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>

#include "app/main_window.h"
#include "compilation/qt/compilation_model.h"
#include "jobs/track_tags.h"
#include "ui/form_customize_toolbar.h"
#include "ui/form_drop.h"
#include "ui/form_print.h"
#include "ui/form_properties.h"
#include "ui/form_select_files.h"

namespace qmk::app {

namespace {

// Ends the model's reset even when adding throws, so the tree view never
// stays detached from the compilation.
class TModelChange {
 public:
  explicit TModelChange(compilation::TCompilationModel& model) : model_(model) { model_.BeginChange(); }
  ~TModelChange() { model_.EndChange(); }
  TModelChange(const TModelChange&) = delete;
  TModelChange& operator=(const TModelChange&) = delete;

 private:
  compilation::TCompilationModel& model_;
};

}  // namespace

void TFormMasterQMK::HandOverToCompilation(const std::vector<std::string>& paths, ui::TAddOrder order) {
  if (paths.empty()) return;
  // The caption counts while adding runs; the tree view learns of the new
  // nodes in one reset, since adding may pump events in between.
  timerRefreshStatus_->start();
  {
    TModelChange change(*model_);
    ui::HandOverPaths(compilation_, bulk_, paths, order);
  }
  timerRefreshStatus_->stop();
  UpdateCaption();
  if (!compilation_.Empty()) ShowTree();
  ScrollToLastNode();
  RefreshCompilationState(true);
}

void TFormMasterQMK::ActionAddFilesDirsExecute() {
  // Made once and kept, so it opens where it was left.
  if (!addFilesWindow_) {
    addFilesWindow_ = new ui::TFormSelectFilesDirectories(compilation_, bulk_, Settings(), this);
    addFilesWindow_->SetHandOver(
        [this](const std::vector<std::string>& paths, ui::TAddOrder order) { HandOverToCompilation(paths, order); });
  }
  addFilesWindow_->Open();
  addFilesWindow_->exec();
  // The keyboard comes back to the compilation that was added to.
  activateWindow();
  if (tree_->isVisible()) tree_->setFocus(Qt::OtherFocusReason);
  ScrollToLastNode();
}

void TFormMasterQMK::ActionPropertiesExecute() {
  const auto focused = FocusedIndex();
  if (!focused) return;
  const compilation::TQueueNode* node = model_->NodeOf(*focused);
  if (!node) return;
  // The window copies what it shows, so a later change of the node cannot reach it.
  ui::TTrackEditor track;
  if (!node->IsFolder() && node->item.IsAudio) {
    if (node->track) track.edit = *node->track;
    const jobs::TTrackTags tags = jobs::ReadTrackTags(node->item.Path);
    track.tagTitle = tags.title;
    track.tagPerformer = tags.performer;
    // The node may be gone when the user edits: only a node of the tree now is changed.
    track.apply = [this, node](const compilation::TTrackEdit& edit) {
      const std::vector<compilation::TQueueNode*> all = compilation_.AllNodes();
      if (std::find(all.begin(), all.end(), node) == all.end()) return;
      auto* target = const_cast<compilation::TQueueNode*>(node);
      if (edit.Empty()) {
        target->track.reset();
      } else {
        target->track = std::make_unique<compilation::TTrackEdit>(edit);
      }
      model_->TrackEdited(target);
    };
  }
  auto* window = new ui::TFormProperties(*node, this, {}, std::move(track));
  window->show();
  window->raise();
}

void TFormMasterQMK::ShowDropWindow() {
  if (!dropWindow_) {
    dropWindow_ = new ui::TFormDrop(compilation_, bulk_, Settings(), this);
    dropWindow_->setAttribute(Qt::WA_DeleteOnClose);
    dropWindow_->SetBurnActions(Action("ActionBurn"), Action("ActionBurnAudio"));
    dropWindow_->SetHandOver(
        [this](const std::vector<std::string>& paths, ui::TAddOrder order) { HandOverToCompilation(paths, order); });
    connect(dropWindow_, &ui::TFormDrop::Closed, this, &TFormMasterQMK::DropWindowClosed);
  }
  dropWindow_->Open();
  // The drop window stands in for the main window until it closes.
  hide();
}

void TFormMasterQMK::DropWindowClosed() {
  if (closing_) return;
  show();
  BringToFront();
}

void TFormMasterQMK::ActionPrintExecute() {
  if (printWindow_) {
    printWindow_->show();
    printWindow_->raise();
    printWindow_->activateWindow();
    return;
  }
  auto isSelected = [this](const compilation::TQueueNode& node) {
    const QModelIndex index = model_->IndexOf(&node);
    return index.isValid() && tree_->selectionModel()->isRowSelected(index.row(), index.parent());
  };
  ui::TFormPrint window(compilation_, Settings(), isSelected, this);
  printWindow_ = &window;
  window.SetVolumeName(volumeEdit_->text());
  window.SetSaveConfiguration([this] { configuration_.Save(); });
  window.adjustSize();
  window.PlaceAtTopCentre();
  window.exec();
}

void TFormMasterQMK::ActionCustomizeToolbarExecute() {
  ui::TFormCustomizeEasyToolbar window(Settings(), this, this);
  // Every change is shown on the toolbar at once, while the window is open.
  connect(&window, &ui::TFormCustomizeEasyToolbar::ToolbarLayoutChanged, this, &TFormMasterQMK::ArrangeToolbar);
  window.exec();
}

}  // namespace qmk::app
