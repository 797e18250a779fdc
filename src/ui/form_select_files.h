// The add-files window: an explorer-style browser (drives and special
// folders, a path box, a folder tree and a multi-select file list showing
// hidden files) whose selection is handed to the compilation.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "compilation/bulk_adding.h"
#include "compilation/compilation.h"
#include "config/settings.h"
#include "ui/hand_over.h"

class QFileSystemModel;
class QLineEdit;
class QMenu;
class QTreeView;

namespace qmk::ui {

class TFormSelectFilesDirectories : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDesignedWidth = 760;
  static constexpr int kDesignedHeight = 480;

  TFormSelectFilesDirectories(compilation::TCompilation& compilation, compilation::TBulkAdding& bulk,
                              config::TSettings& settings, QWidget* parent = nullptr);

  // Opens the stored folder when it still exists and places the window from
  // the stored values (0 top or left: centred; 0 height or width: designed).
  void Open();
  // The route the selection takes into the compilation (HandOverPaths unless set).
  void SetHandOver(THandOver handOver) { handOver_ = std::move(handOver); }
  // Shows `folder` in the tree, the list and the path box.
  bool SetFolder(const QString& folder);
  QString Folder() const;

  // The list's selected paths in list order, or the tree's when the list
  // has none.
  std::vector<std::string> SelectedPaths() const;
  void Add();
  void AddAndClose();
  void SelectAll();
  void DeselectAll();

  QTreeView* FolderTree() const { return tree_; }
  QTreeView* FileList() const { return list_; }

 signals:
  // Items were added: the main window refreshes its state with totals.
  void ItemsAdded();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void HandOver(const std::vector<std::string>& paths);
  void OpenListItem(const QModelIndex& index);

  compilation::TCompilation& compilation_;
  compilation::TBulkAdding& bulk_;
  config::TSettings& settings_;
  QFileSystemModel* folders_;
  QFileSystemModel* files_;
  QLineEdit* path_;
  QTreeView* tree_;
  QTreeView* list_;
  QMenu* menu_;
  THandOver handOver_;
};

}  // namespace qmk::ui
