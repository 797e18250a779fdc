/*
 * Lets the user pick and order the toolbar buttons, and applies a stored layout to a toolbar.
 * Items in both lists carry their button number under kNumberRole. Add, Remove and drag reorders
 * change the current list, and then Save writes the numbers in row order to setting "0.12" and
 * emits ToolbarLayoutChanged. Fill rebuilds both lists from that setting, and ApplyToolbarLayout
 * maps the same numbers back to actions.
 */
#include "ui/form_customize_toolbar.h"

#include <QAction>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "localization/language_text.h"
#include "ui/toolbar_layout.h"

namespace qmk::ui {

namespace {

// Item data role that holds the button number, kept apart from the text and icon roles.
constexpr int kNumberRole = Qt::UserRole + 1;

QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("25", key)); }

// Looks up the action by the object name that ToolbarButtons lists for that number; null without
// an owner or when no such child exists.
QAction* ActionOf(QObject* owner, int number) {
  if (!owner) return nullptr;
  for (const auto& button : ToolbarButtons())
    if (button.number == number) return owner->findChild<QAction*>(button.action);
  return nullptr;
}

// Moves the focused row of `from` just after the focused row of `to`.
bool MoveFocused(QListWidget* from, QListWidget* to) {
  QListWidgetItem* item = from->currentItem();
  if (!item) return false;
  // Example: with three rows and row 0 focused in `to`, the item goes to row 1; with nothing
  // focused it goes to the end.
  const int at = to->currentItem() ? to->currentRow() + 1 : to->count();
  from->takeItem(from->row(item));
  to->insertItem(at, item);
  return true;
}

}  // namespace

void TToolbarOrderList::MoveSelectedRows(int row, bool after) {
  std::vector<int> rows;
  for (QListWidgetItem* item : selectedItems()) rows.push_back(QListWidget::row(item));
  if (rows.empty()) return;
  // Sorted so the rows can be taken out bottom up and put back in their original order.
  std::sort(rows.begin(), rows.end());
  QListWidgetItem* anchor = row >= 0 && row < count() ? item(row) : nullptr;
  // Rows moved onto one of themselves land after the nearest row that stays.
  while (anchor && anchor->isSelected()) {
    const int next = QListWidget::row(anchor) + 1;
    anchor = next < count() ? item(next) : nullptr;
    after = false;
  }
  std::vector<QListWidgetItem*> moved;
  // Taking the highest row first keeps the lower row numbers valid, and inserting each item at the
  // front restores top-to-bottom order.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) moved.insert(moved.begin(), takeItem(*it));
  // The anchor's row is read after the removals, because it may have moved up.
  int at = anchor ? QListWidget::row(anchor) + (after ? 1 : 0) : count();
  for (QListWidgetItem* item : moved) {
    insertItem(at++, item);
    item->setSelected(true);
  }
  // Emitted after every move, also when the rows end where they were; Save listens to it.
  emit Reordered();
}

void TToolbarOrderList::dragEnterEvent(QDragEnterEvent* event) {
  // Drags from any other widget, the available list included, are refused.
  if (event->source() != this) return event->ignore();
  QListWidget::dragEnterEvent(event);
}

void TToolbarOrderList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() != this) return event->ignore();
  QListWidget::dragMoveEvent(event);
  // Set after the base handler so that the drop is offered as a move.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TToolbarOrderList::dropEvent(QDropEvent* event) {
  if (event->source() != this) return event->ignore();
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  bool after = false;
  if (index.isValid()) {
    const QRect rect = visualRect(index);
    // After means the pointer is in the row's bottom quarter: for a row from y 0 to 33 with height
    // 34, that is any y above 25.
    after = pos.y() > rect.bottom() - rect.height() / 4;
  }
  // The rows are moved here; the view must not move or delete them again.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  MoveSelectedRows(index.isValid() ? index.row() : -1, after);
}

TFormCustomizeEasyToolbar::TFormCustomizeEasyToolbar(config::TSettings& settings, QObject* actionOwner,
                                                     QWidget* parent)
    : QDialog(parent), settings_(settings), actionOwner_(actionOwner) {
  setObjectName("FormCustomizeEasyToolbar");
  setWindowTitle(Text("0"));
  auto* grid = new QGridLayout(this);
  auto* availableCaption = new QLabel(Text("1"), this);
  auto* currentCaption = new QLabel(Text("2"), this);
  grid->addWidget(availableCaption, 0, 0);
  grid->addWidget(currentCaption, 0, 2);
  auto setUpList = [this](QListWidget* list, const char* name) {
    list->setObjectName(name);
    list->setIconSize(QSize(32, 32));
    list->setMinimumSize(220, 360);
  };
  available_ = new QListWidget(this);
  setUpList(available_, "ListViewAvailable");
  current_ = new TToolbarOrderList(this);
  setUpList(current_, "ListViewCurrent");
  // Several rows can be selected and moved together by MoveSelectedRows.
  current_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  current_->setDragEnabled(true);
  current_->setAcceptDrops(true);
  current_->setDropIndicatorShown(true);
  current_->setDragDropMode(QAbstractItemView::InternalMove);
  availableCaption->setBuddy(available_);
  currentCaption->setBuddy(current_);
  available_->setAccessibleName(availableCaption->text());
  current_->setAccessibleName(currentCaption->text());
  grid->addWidget(available_, 1, 0);
  grid->addWidget(current_, 1, 2);

  auto* buttons = new QVBoxLayout;
  auto button = [&](const char* name, const char* caption, void (TFormCustomizeEasyToolbar::*slot)()) {
    auto* b = new QPushButton(Text(caption), this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
  };
  buttons->addStretch(1);
  button("ButtonAdd", "3", &TFormCustomizeEasyToolbar::Add);
  button("ButtonRemove", "4", &TFormCustomizeEasyToolbar::Remove);
  buttons->addStretch(1);
  button("ButtonReset", "6", &TFormCustomizeEasyToolbar::Reset);
  auto* close = new QPushButton(Text("5"), this);
  close->setObjectName("ButtonClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  grid->addLayout(buttons, 1, 1);
  // The dialog takes the size its layout asks for and cannot be resized.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  connect(available_, &QListWidget::itemDoubleClicked, this, &TFormCustomizeEasyToolbar::Add);
  connect(current_, &QListWidget::itemDoubleClicked, this, &TFormCustomizeEasyToolbar::Remove);
  // A drag reorder saves just as Add and Remove do.
  connect(current_, &TToolbarOrderList::Reordered, this, &TFormCustomizeEasyToolbar::Save);
  Fill();
}

QListWidgetItem* TFormCustomizeEasyToolbar::MakeItem(int number) const {
  auto* item = new QListWidgetItem;
  item->setData(kNumberRole, number);
  item->setSizeHint(QSize(0, 34));
  if (QAction* action = ActionOf(actionOwner_, number)) {
    // Mnemonic ampersands are stripped from the caption.
    item->setText(action->text().remove('&'));
    item->setIcon(action->icon());
  } else {
    // Without a matching action the item uses the object name as its text and has no icon.
    for (const auto& button : ToolbarButtons())
      if (button.number == number) item->setText(button.action);
  }
  return item;
}

void TFormCustomizeEasyToolbar::Fill() {
  available_->clear();
  current_->clear();
  const std::vector<int> shown = ParseToolbarLayout(settings_.Text("0.12"));
  for (const auto& button : ToolbarButtons())
    if (std::find(shown.begin(), shown.end(), button.number) == shown.end())
      available_->addItem(MakeItem(button.number));
  for (int number : shown) current_->addItem(MakeItem(number));
}

void TFormCustomizeEasyToolbar::Add() {
  if (MoveFocused(available_, current_)) Save();
}

void TFormCustomizeEasyToolbar::Remove() {
  if (MoveFocused(current_, available_)) Save();
}

void TFormCustomizeEasyToolbar::Reset() {
  const QString layout = QString::fromUtf8(kDefaultToolbarLayout.data(), kDefaultToolbarLayout.size());
  // The default is stored before Fill, because Fill reads both lists back from the setting.
  settings_.SetText("0.12", layout.toStdString());
  emit ToolbarLayoutChanged(layout);
  Fill();
}

void TFormCustomizeEasyToolbar::Save() {
  std::vector<int> numbers;
  for (int row = 0; row < current_->count(); ++row) numbers.push_back(current_->item(row)->data(kNumberRole).toInt());
  const std::string layout = JoinToolbarLayout(numbers);
  settings_.SetText("0.12", layout);
  emit ToolbarLayoutChanged(QString::fromStdString(layout));
}

void ApplyToolbarLayout(QToolBar* toolbar, QObject* actionOwner, const QString& layout) {
  // Clearing first makes the toolbar show only the layout's buttons; numbers with no action are
  // skipped.
  toolbar->clear();
  for (int number : ParseToolbarLayout(layout.toStdString()))
    if (QAction* action = ActionOf(actionOwner, number)) toolbar->addAction(action);
}

}  // namespace qmk::ui
