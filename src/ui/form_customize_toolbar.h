// The toolbar customisation window: the hidden buttons at the left, the
// shown ones at the right in display order, moved across with Add and Remove
// and reordered by dragging. Every change is stored in "0.12" at once and
// announced, so the main window rebuilds its toolbar while the window is open.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <vector>

#include "config/settings.h"

class QToolBar;

namespace qmk::ui {

// The current list: drags inside it reorder rows, drops from elsewhere are ignored.
class TToolbarOrderList : public QListWidget {
  Q_OBJECT

 public:
  using QListWidget::QListWidget;
  // Moves the selected rows, in their order, before `row` (after it when
  // `after`); a row of -1 means the end.
  void MoveSelectedRows(int row, bool after);

 signals:
  void Reordered();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TFormCustomizeEasyToolbar : public QDialog {
  Q_OBJECT

 public:
  // The buttons' captions and images are those of the actions found below
  // `actionOwner` by their object names.
  TFormCustomizeEasyToolbar(config::TSettings& settings, QObject* actionOwner, QWidget* parent = nullptr);

  QListWidget* Available() const { return available_; }
  TToolbarOrderList* Current() const { return current_; }

  void Add();
  void Remove();
  void Reset();

 signals:
  // The stored layout changed; the main window rebuilds its toolbar from it.
  void ToolbarLayoutChanged(const QString& layout);

 private:
  void Fill();
  QListWidgetItem* MakeItem(int number) const;
  void Save();

  config::TSettings& settings_;
  QObject* actionOwner_;
  QListWidget* available_;
  TToolbarOrderList* current_;
};

// Shows exactly the layout's buttons on `toolbar`, in layout order.
void ApplyToolbarLayout(QToolBar* toolbar, QObject* actionOwner, const QString& layout);

}  // namespace qmk::ui
