/*
 * A modal folder picker: a tree over a file-system model that lists only directories, including
 * hidden ones, with OK and Cancel buttons. The constructor builds the tree and selects the start
 * folder. Accepting, by OK or by double-click, copies the tree's current folder into the stored
 * answer, and Pick reads that answer once exec returns. Cancel leaves the answer as it was.
 */
#include "ui/form_select_folder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "localization/language_text.h"
#include "ui/accessible_names.h"

namespace qmk::ui {
namespace {

// Texts come from language section "24", looked up by key.
QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("24", key)); }

}  // namespace

TFormSelectFolder::TFormSelectFolder(const QString& startFolder, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView) {
  setObjectName(QStringLiteral("FormSelectFolder"));
  setWindowTitle(caption.isEmpty() ? Text("0") : caption);
  // Directories only, so the model never lists files; hidden folders stay visible, and "." and
  // ".." are left out.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  // Rooting the model at "/" lets index() find any absolute path passed to SelectFolder.
  model_->setRootPath(QStringLiteral("/"));
  tree_->setObjectName(QStringLiteral("ShellTreeView"));
  tree_->setAccessibleName(SpokenName(TSpokenName::kFolderTree));
  tree_->setModel(model_);
  // Only the name column stays; the other model columns are hidden.
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(Text("1"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("ButtonOK"));
  QPushButton* cancel = buttons->addButton(Text("2"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFormSelectFolder::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFormSelectFolder::reject);
  // A double-click chooses the folder just as OK does.
  connect(tree_, &QTreeView::doubleClicked, this, &TFormSelectFolder::accept);
  resize(420, 460);
  SelectFolder(startFolder);
}

void TFormSelectFolder::SelectFolder(const QString& folder) {
  // cleanPath removes trailing slashes and "." or ".." parts so the model can match the path; a
  // path the model cannot resolve gives an invalid index, and the tree keeps its old selection.
  const QModelIndex index = model_->index(QDir::cleanPath(folder));
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

QString TFormSelectFolder::SelectedFolder() const {
  const QModelIndex index = tree_->currentIndex();
  // An empty string when no folder is current.
  return index.isValid() ? model_->filePath(index) : QString();
}

void TFormSelectFolder::accept() {
  // The answer is stored before closing so Chosen() holds it once exec() returns; reject never
  // writes it.
  chosen_ = SelectedFolder();
  QDialog::accept();
}

// Runs the picker on the stack and returns whatever Chosen() holds once the modal loop ends.
QString TFormSelectFolder::Pick(const QString& startFolder, const QString& caption, QWidget* parent) {
  TFormSelectFolder picker(startFolder, caption, parent);
  picker.exec();
  return picker.Chosen();
}

}  // namespace qmk::ui
