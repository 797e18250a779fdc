// Parts shared by the file browsers: the drive and special-folder bars (one
// button per mounted volume and per standard place that exists here) and
// the folder tree showing hidden folders.
#pragma once

#include <QString>
#include <functional>

class QFileSystemModel;
class QHBoxLayout;
class QTreeView;
class QWidget;

namespace qmk::ui {

// Both bars side by side; a click calls `go` with the folder's path.
QHBoxLayout* MakePlaceBars(QWidget* owner, const std::function<void(const QString&)>& go);

// A folder tree over a model of every folder, hidden ones included; the
// model is returned in `model`. The current folder is scrolled into view
// whenever a folder has been read.
QTreeView* MakeFolderTree(QWidget* owner, QFileSystemModel*& model);

}  // namespace qmk::ui
