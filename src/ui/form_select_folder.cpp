#include "ui/form_select_folder.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "localization/language_text.h"
#include "ui/places_bar.h"

namespace qmk::ui {

namespace {

QString Text(const char* section, const char* key) {
  return QString::fromStdString(localization::GetLanguageText(section, key));
}

}  // namespace

TFormSelectFolder::TFormSelectFolder(QString& shared, QWidget* parent, const QString& caption)
    : QDialog(parent), shared_(shared) {
  setObjectName("FormSelectFolder");
  setWindowTitle(caption.isEmpty() ? Text("24", "0") : caption);
  auto* layout = new QVBoxLayout(this);
  auto* places = new QHBoxLayout;
  auto* drives = new QToolBar(Text("9", "1"), this);
  auto* special = new QToolBar(Text("9", "2"), this);
  drives->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  special->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  places->addWidget(drives);
  places->addWidget(special, 1);
  layout->addLayout(places);

  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  folders_->setReadOnly(true);
  folders_->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setObjectName("ShellTreeView");
  tree_->setAccessibleName("ShellTreeView");
  tree_->setModel(folders_);
  for (int column = 1; column < folders_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setMinimumSize(360, 380);
  connect(tree_, &QTreeView::doubleClicked, this, &TFormSelectFolder::Choose);
  connect(folders_, &QFileSystemModel::directoryLoaded, this, [this] { tree_->scrollTo(tree_->currentIndex()); });
  layout->addWidget(tree_, 1);
  AddPlaceButtons(drives, special, [this](const QString& folder) { Show(folder); });

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(Text("24", "1"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("ButtonOK");
  QPushButton* cancel = buttons->addButton(Text("24", "2"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("ButtonCancel");
  connect(ok, &QPushButton::clicked, this, &TFormSelectFolder::Choose);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormSelectFolder::Show(const QString& folder) {
  const QModelIndex index = folders_->index(QFileInfo(folder).absoluteFilePath());
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

void TFormSelectFolder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Show(shared_);
  // Whatever closes the window from now on without OK answers "cancelled".
  shared_ = "-1";
}

void TFormSelectFolder::Choose() {
  const QString folder = folders_->filePath(tree_->currentIndex());
  if (folder.isEmpty()) return;
  shared_ = folder;
  accept();
}

QString TFormSelectFolder::Pick(const QString& start, QWidget* parent, const QString& caption) {
  QString shared = start;
  TFormSelectFolder form(shared, parent, caption);
  form.exec();
  return shared;
}

}  // namespace qmk::ui
