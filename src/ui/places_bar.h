// The drive and special-folder bars of the file browsers: one button per
// mounted volume and per standard place that exists on this machine.
#pragma once

#include <QString>
#include <functional>

class QToolBar;

namespace qmk::ui {

// Fills both bars; a click calls `go` with the folder's path.
void AddPlaceButtons(QToolBar* drives, QToolBar* special, const std::function<void(const QString&)>& go);

}  // namespace qmk::ui
