/*
 * Builds a file picker dialog with a folder tree, a path box and a flat file list over a
 * QFileSystemModel, kept on the same folder by SetFolder and by the tree's current-row handler.
 * Add collects the list's selected paths, or the tree's when the list has none. It hands them to
 * the compilation through handOver_ when that is set, else through HandOverPaths, then emits
 * ItemsAdded. Open restores the last folder, size and position from the settings, and done writes
 * them back.
 */
#include "ui/form_select_files.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "localization/language_text.h"
#include "ui/hand_over.h"
#include "ui/access_keys.h"
#include "ui/browser_parts.h"
#include "ui/accessible_names.h"

namespace qmk::ui {

namespace {

QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("9", key)); }

QAction* MakeAction(QObject* owner, const char* name, const char* caption, const char* hint) {
  auto* action = new QAction(Text(caption), owner);
  action->setObjectName(name);
  action->setToolTip(Text(hint));
  action->setStatusTip(Text(hint));
  return action;
}

}  // namespace

TFormSelectFilesDirectories::TFormSelectFilesDirectories(compilation::TCompilation& compilation,
                                                         compilation::TBulkAdding& bulk,
                                                         config::TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      compilation_(compilation),
      bulk_(bulk),
      settings_(settings) {
  setObjectName("FormSelectFilesDirectories");
  setWindowTitle(Text("0"));
  setMinimumSize(400, 300);
  resize(kDesignedWidth, kDesignedHeight);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  // A click on a place bar entry goes through SetFolder, which ignores paths that are not folders.
  layout->addLayout(MakePlaceBars(this, [this](const QString& folder) { SetFolder(folder); }));

  path_ = new QLineEdit(this);
  path_->setObjectName("EditPath");
  path_->setAccessibleName(SpokenName(TSpokenName::kLocation));
  layout->addWidget(path_);

  files_ = new QFileSystemModel(this);
  // Hidden and system entries are listed too, without . and ..; the model is read-only, so the
  // view cannot rename or delete files.
  files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  files_->setReadOnly(true);

  auto* splitter = new QSplitter(this);
  // The tree's model is read through folders_ from here on.
  tree_ = MakeFolderTree(splitter, folders_);
  tree_->setToolTip(Text("12"));
  list_ = new QTreeView(splitter);
  list_->setObjectName("ShellListView");
  list_->setAccessibleName(SpokenName(TSpokenName::kFolderContents));
  list_->setModel(files_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);
  // Ctrl and Shift extend the selection; items are never edited in place.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setToolTip(Text("11"));
  list_->header()->resizeSection(0, 260);
  // The filter clears the selection when focus leaves for the tree or path box; see eventFilter.
  list_->installEventFilter(this);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({200, kDesignedWidth - 200});
  layout->addWidget(splitter, 1);

  auto* add = MakeAction(this, "ActionAdd", "3", "4");
  auto* addAndClose = MakeAction(this, "ActionAddAndClose", "9", "10");
  auto* selectAll = MakeAction(this, "ActionSelectAll", "5", "6");
  auto* deselectAll = MakeAction(this, "ActionDeselectAll", "7", "8");
  auto* close = MakeAction(this, "ActionClose", "13", "14");
  connect(add, &QAction::triggered, this, &TFormSelectFilesDirectories::Add);
  connect(addAndClose, &QAction::triggered, this, &TFormSelectFilesDirectories::AddAndClose);
  connect(selectAll, &QAction::triggered, this, &TFormSelectFilesDirectories::SelectAll);
  connect(deselectAll, &QAction::triggered, this, &TFormSelectFilesDirectories::DeselectAll);
  connect(close, &QAction::triggered, this, &QDialog::reject);
  // Buttons, not tool bar buttons, so Tab reaches them; Enter adds and Esc
  // closes the window.
  auto* bottom = new QDialogButtonBox(this);
  bottom->setObjectName("ToolBarActions");
  auto button = [&](QAction* action, QDialogButtonBox::ButtonRole role) {
    QPushButton* b = bottom->addButton(action->text(), role);
    // "ActionAdd".mid(6) is "Add", so this button is named "ButtonAdd".
    b->setObjectName(QStringLiteral("Button") + action->objectName().mid(6));
    b->setToolTip(action->toolTip());
    connect(b, &QPushButton::clicked, action, &QAction::trigger);
    return b;
  };
  // Add and Close gets no button; it is reached only through the context menu.
  QPushButton* addButton = button(add, QDialogButtonBox::ActionRole);
  QPushButton* selectAllButton = button(selectAll, QDialogButtonBox::ActionRole);
  QPushButton* deselectAllButton = button(deselectAll, QDialogButtonBox::ActionRole);
  QPushButton* closeButton = button(close, QDialogButtonBox::RejectRole);
  AssignAccessKeys({addButton, selectAllButton, deselectAllButton, closeButton});
  // Only the Add button is default, so Enter in the dialog adds, and focusing another button does
  // not make that button the default.
  for (QPushButton* b : {selectAllButton, deselectAllButton, closeButton}) b->setAutoDefault(false);
  addButton->setDefault(true);
  layout->addWidget(bottom);
  // The path box takes Enter for itself: it opens the typed folder.
  path_->installEventFilter(this);
  setTabOrder(path_, tree_);
  setTabOrder(tree_, list_);
  setTabOrder(list_, addButton);

  menu_ = new QMenu(this);
  menu_->addActions({add, addAndClose});
  menu_->addSeparator();
  menu_->addActions({selectAll, deselectAll});
  menu_->addSeparator();
  menu_->addAction(close);
  for (QTreeView* view : {tree_, list_}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The shared menu pops up at the click point, mapped from the view's viewport to the screen.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { menu_->popup(view->viewport()->mapToGlobal(at)); });
  }

  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    const QString folder = folders_->filePath(index);
    // Skips indexes without a path and the folder already shown.
    if (folder.isEmpty() || folder == Folder()) return;
    list_->setRootIndex(files_->setRootPath(folder));
    path_->setText(folder);
  });
  connect(list_, &QAbstractItemView::doubleClicked, this, &TFormSelectFilesDirectories::OpenListItem);
  SetFolder(QDir::homePath());
}

bool TFormSelectFilesDirectories::SetFolder(const QString& folder) {
  const QFileInfo info(folder);
  // Empty text or anything that is not an existing folder leaves the dialog unchanged and returns
  // false.
  if (folder.isEmpty() || !info.isDir()) return false;
  // Relative text resolves against the working directory.
  const QString path = info.absoluteFilePath();
  list_->setRootIndex(files_->setRootPath(path));
  const QModelIndex inTree = folders_->index(path);
  tree_->setCurrentIndex(inTree);
  tree_->scrollTo(inTree);
  path_->setText(path);
  return true;
}

QString TFormSelectFilesDirectories::Folder() const { return path_->text(); }

void TFormSelectFilesDirectories::Open() {
  // A stored folder that no longer exists is ignored, and the current folder stays.
  SetFolder(QString::fromStdString(settings_.Text("2.0")));
  const int top = settings_.Int("2.1"), left = settings_.Int("2.2");
  const int height = settings_.Int("2.3"), width = settings_.Int("2.4");
  // Non-positive stored sizes fall back to the designed size, and smaller ones are raised to the
  // minimum; e.g. a stored width of 300 becomes 400.
  resize(width > 0 ? std::max(width, minimumWidth()) : kDesignedWidth,
         height > 0 ? std::max(height, minimumHeight()) : kDesignedHeight);
  // Centred on the window that opened it, or on the screen.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                     : screen()                 ? screen()->availableGeometry()
                                                : QRect(0, 0, 1024, 768);
  // A zero in either stored coordinate counts as no position; e.g. an 800×600 window in a 1024×768
  // area is placed at (112, 84).
  if (top == 0 || left == 0) {
    move(area.left() + (area.width() - this->width()) / 2, area.top() + (area.height() - this->height()) / 2);
  } else {
    move(left, top);
  }
}

std::vector<std::string> TFormSelectFilesDirectories::SelectedPaths() const {
  auto pathsOf = [](QTreeView* view, QFileSystemModel* model) {
    // One index per selected row, however many columns the row has.
    QModelIndexList rows = view->selectionModel()->selectedRows(0);
    // The order the list shows them in, top to bottom.
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
      return view->visualRect(a).top() < view->visualRect(b).top();
    });
    std::vector<std::string> paths;
    for (const QModelIndex& index : rows) paths.push_back(model->filePath(index).toStdString());
    return paths;
  };
  std::vector<std::string> paths = pathsOf(list_, files_);
  // With nothing chosen in the list, the tree's selected folder is used instead.
  return paths.empty() ? pathsOf(tree_, folders_) : paths;
}

void TFormSelectFilesDirectories::HandOver(const std::vector<std::string>& paths) {
  // No paths means no hand-over and no ItemsAdded.
  if (paths.empty()) return;
  if (handOver_) {
    // AsGiven keeps the top-to-bottom order the paths came in.
    handOver_(paths, TAddOrder::AsGiven);
  } else {
    HandOverPaths(compilation_, bulk_, paths, TAddOrder::AsGiven);
  }
  emit ItemsAdded();
}

void TFormSelectFilesDirectories::Add() { HandOver(SelectedPaths()); }

void TFormSelectFilesDirectories::AddAndClose() {
  Add();
  // reject goes through done, which saves the folder and geometry.
  reject();
}

void TFormSelectFilesDirectories::SelectAll() { list_->selectAll(); }

void TFormSelectFilesDirectories::DeselectAll() { list_->clearSelection(); }

void TFormSelectFilesDirectories::OpenListItem(const QModelIndex& index) {
  const QFileInfo info = files_->fileInfo(index);
  if (info.isDir()) {
    // Folders are opened, not added, by a double click.
    SetFolder(info.absoluteFilePath());
    return;
  }
  // A file that vanished since the listing is skipped.
  if (info.exists()) HandOver({info.absoluteFilePath().toStdString()});
}

void TFormSelectFilesDirectories::showEvent(QShowEvent* event) {
  list_->clearSelection();
  QDialog::showEvent(event);
  // The keyboard starts in the list of files, where choosing happens.
  list_->setFocus(Qt::OtherFocusReason);
  // Puts the cursor on the first row when none is current; setting the current index can also
  // select that row, so the selection is cleared again to leave nothing chosen.
  if (!list_->currentIndex().isValid()) list_->setCurrentIndex(list_->model()->index(0, 0, list_->rootIndex()));
  list_->clearSelection();
}

bool TFormSelectFilesDirectories::eventFilter(QObject* watched, QEvent* event) {
  // The list forgets its selection when the focus moves on to the tree or
  // the path box (another folder is being chosen), not when it moves to the
  // buttons that act on the selection or to the list's own menu.
  if (watched == list_ && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    QWidget* next = QApplication::focusWidget();
    if (next == tree_ || next == path_) list_->clearSelection();
  }
  if (watched == path_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!SetFolder(path_->text())) path_->setText(Folder());
      // Enter is consumed so the default Add button does not fire while a path is being typed.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormSelectFilesDirectories::done(int result) {
  // Keys 2.0 to 2.4 hold the folder, top, left, height and width, the same keys Open reads back.
  settings_.SetText("2.0", Folder().toStdString());
  const QRect frame = geometry();
  settings_.SetInt("2.1", frame.top());
  settings_.SetInt("2.2", frame.left());
  settings_.SetInt("2.3", frame.height());
  settings_.SetInt("2.4", frame.width());
  QDialog::done(result);
}

}  // namespace qmk::ui
