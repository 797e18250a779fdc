/*
 * Builds the parts the file browsers share. MakePlaceBars fills two tool bars: one with a button
 * for each mounted, ready volume, and one for the home, desktop, documents, music and trash
 * folders that exist. Each button calls the caller's go with its path. MakeFolderTree sets up a
 * read-only model of all folders from the root, and a tree that shows only the model's first
 * column.
 */
#include "ui/browser_parts.h"

#include <QAction>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QToolBar>
#include <QTreeView>

#include "localization/language_text.h"
#include "ui/accessible_names.h"

namespace qmk::ui {

namespace {

void AddPlaceButtons(QToolBar* drives, QToolBar* special, const std::function<void(const QString&)>& go) {
  QFileIconProvider icons;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QByteArray type = volume.fileSystemType();
    // Kernel and memory file systems are not places anyone adds files from.
    if (type == "tmpfs" || type == "devtmpfs" || type == "proc" || type == "sysfs" || type == "overlay") continue;
    const QString root = volume.rootPath();
    // The root volume is labelled "/", and any other volume by its display name. The tooltip
    // always holds the mount point.
    QAction* action = drives->addAction(icons.icon(QFileIconProvider::Drive), root == "/" ? root : volume.displayName());
    action->setToolTip(root);
    // go is copied into each lambda, so the caller's function need not outlive this call. With the
    // bar as context, the connection ends when the bar is destroyed.
    QObject::connect(action, &QAction::triggered, drives, [go, root] { go(root); });
  }
  // The trash's files folder under the user's data folder. It gets the fixed label Trash; the
  // other places show their own folder name.
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  const std::pair<QString, QString> places[] = {
      {QStandardPaths::writableLocation(QStandardPaths::HomeLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::MusicLocation), ""},
      {trash, "Trash"},
  };
  for (const auto& [folder, name] : places) {
    // A place that does not exist as a folder on this machine gets no button.
    if (!QFileInfo(folder).isDir()) continue;
    QAction* action =
        special->addAction(icons.icon(QFileInfo(folder)), name.isEmpty() ? QFileInfo(folder).fileName() : name);
    action->setToolTip(folder);
    // Captured as a copy by name: clang 14 cannot capture a structured binding.
    QObject::connect(action, &QAction::triggered, special, [go, folder = folder] { go(folder); });
  }
}

}  // namespace

QHBoxLayout* MakePlaceBars(QWidget* owner, const std::function<void(const QString&)>& go) {
  auto* places = new QHBoxLayout;
  auto* drives = new QToolBar(QString::fromStdString(localization::GetLanguageText("9", "1")), owner);
  drives->setObjectName("ToolBarDrives");
  auto* special = new QToolBar(QString::fromStdString(localization::GetLanguageText("9", "2")), owner);
  special->setObjectName("ToolBarSpecialFolders");
  for (QToolBar* bar : {drives, special}) bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  AddPlaceButtons(drives, special, go);
  // Tab reaches the places too, not only the mouse.
  for (QToolBar* bar : {drives, special}) {
    for (QAction* action : bar->actions()) {
      if (QWidget* button = bar->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
    }
  }
  places->addWidget(drives);
  // The stretch of 1 gives the special-folder bar the spare width.
  places->addWidget(special, 1);
  return places;
}

QTreeView* MakeFolderTree(QWidget* owner, QFileSystemModel*& model) {
  model = new QFileSystemModel(owner);
  model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  model->setReadOnly(true);
  model->setRootPath("/");
  auto* tree = new QTreeView(owner);
  tree->setObjectName("ShellTreeView");
  tree->setAccessibleName(SpokenName(TSpokenName::kFolderTree));
  tree->setModel(model);
  for (int column = 1; column < model->columnCount(); ++column) tree->hideColumn(column);
  tree->setHeaderHidden(true);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Folders load in the background, so the current row may appear or move only after a listing
  // arrives. Each load scrolls it back into view.
  QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { tree->scrollTo(tree->currentIndex()); });
  return tree;
}

}  // namespace qmk::ui
