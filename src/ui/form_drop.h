// The drop window: a small borderless, always-on-top target that stands in
// for the main window, shows the compilation's totals and takes files and
// folders dropped from a file manager.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "compilation/bulk_adding.h"
#include "compilation/compilation.h"
#include "config/settings.h"
#include "ui/hand_over.h"

class QAction;
class QMimeData;
class QLabel;

namespace qmk::ui {

// Where a window of `size` stored at `stored` is shown: fully inside
// `screen` on all four edges; the centre of `fallback` when the screen is
// unknown.
QPoint PlaceFullyOnScreen(QPoint stored, QSize size, std::optional<QRect> screen, QRect fallback);

class TFormDrop : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 138;
  static constexpr int kHeight = 60;

  TFormDrop(compilation::TCompilation& compilation, compilation::TBulkAdding& bulk, config::TSettings& settings,
            QWidget* parent = nullptr);

  // The main window's burn-data and burn-audio actions for the context menu.
  void SetBurnActions(QAction* burnData, QAction* burnAudio);
  // The route a drop takes into the compilation (HandOverPaths unless set).
  void SetHandOver(THandOver handOver) { handOver_ = std::move(handOver); }
  // Places the window at the stored position, kept on screen, with the
  // stored opacity, and shows it in front of everything.
  void Open();
  // The four value labels from the compilation's totals.
  void RefreshLabels();
  // Local paths of a drop, in the order the file manager gave them.
  static std::vector<std::string> DroppedPaths(const QMimeData* data);

 signals:
  // Items were added: the main window refreshes its state with totals.
  void ItemsAdded();
  // The window closed: the main window shows itself again.
  void Closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* MakeLabel(const char* name, const char* hintKey);

  compilation::TCompilation& compilation_;
  compilation::TBulkAdding& bulk_;
  config::TSettings& settings_;
  QAction* burnData_ = nullptr;
  QAction* burnAudio_ = nullptr;
  THandOver handOver_;
  QLabel* size_;
  QLabel* duration_;
  QLabel* folders_;
  QLabel* files_;
  QLabel* close_;
  std::optional<QPoint> dragOffset_;  // a move by hand where the system cannot move the window
};

}  // namespace qmk::ui
