#include "ui/form_select_folder.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "localization/language_text.h"
#include "ui/browser_parts.h"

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
  layout->addLayout(MakePlaceBars(this, [this](const QString& folder) { Show(folder); }));
  tree_ = MakeFolderTree(this, folders_);
  tree_->setMinimumSize(360, 380);
  connect(tree_, &QTreeView::doubleClicked, this, &TFormSelectFolder::Choose);
  layout->addWidget(tree_, 1);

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
