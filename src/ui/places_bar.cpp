/*
 * Fills two tool bars with place buttons. The first gets one button per mounted, ready volume,
 * skipping kernel and memory file systems. The second gets one button per standard folder (home,
 * desktop, documents, music, the trash's files folder) that exists as a directory. Each button
 * shows its path as the tooltip and passes that path to `go` when clicked. The lambdas copy both
 * the callback and the path, so the buttons keep working after this function returns.
 */
#include "ui/places_bar.h"

#include <QAction>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QToolBar>

namespace qmk::ui {

void AddPlaceButtons(QToolBar* drives, QToolBar* special, const std::function<void(const QString&)>& go) {
  QFileIconProvider icons;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QByteArray type = volume.fileSystemType();
    // Kernel and memory file systems are not places anyone adds files from.
    if (type == "tmpfs" || type == "devtmpfs" || type == "proc" || type == "sysfs" || type == "overlay") continue;
    const QString root = volume.rootPath();
    // The root file system is labelled "/" itself; any other volume is labelled with its display
    // name, and its root path goes in the tooltip.
    QAction* action = drives->addAction(icons.icon(QFileIconProvider::Drive), root == "/" ? root : volume.displayName());
    action->setToolTip(root);
    // The bar is the connection's context object, so the connection ends when the bar is
    // destroyed.
    QObject::connect(action, &QAction::triggered, drives, [go, root] { go(root); });
  }
  // The folder's own name would be "files", so this entry gets the fixed label "Trash" instead.
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  const std::pair<QString, QString> places[] = {
      {QStandardPaths::writableLocation(QStandardPaths::HomeLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), ""},
      {QStandardPaths::writableLocation(QStandardPaths::MusicLocation), ""},
      {trash, "Trash"},
  };
  for (const auto& [folder, name] : places) {
    // A place that is missing or is not a directory gets no button, so the bar simply has fewer
    // buttons.
    if (!QFileInfo(folder).isDir()) continue;
    QAction* action =
        special->addAction(icons.icon(QFileInfo(folder)), name.isEmpty() ? QFileInfo(folder).fileName() : name);
    action->setToolTip(folder);
    QObject::connect(action, &QAction::triggered, special, [go, folder] { go(folder); });
  }
}

}  // namespace qmk::ui
