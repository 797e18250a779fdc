// The folder picker: drive and special-folder bars, a folder tree, OK and
// Cancel. The caller hands over a start folder in a shared string and reads
// the answer from it afterwards: "-1" means cancelled.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QTreeView;

namespace qmk::ui {

class TFormSelectFolder : public QDialog {
  Q_OBJECT

 public:
  // `shared` holds the start folder and, once the window was shown, the answer.
  explicit TFormSelectFolder(QString& shared, QWidget* parent = nullptr, const QString& caption = {});

  // Opens the picker modally at `start`; the chosen folder or "-1".
  static QString Pick(const QString& start, QWidget* parent = nullptr, const QString& caption = {});

  QTreeView* FolderTree() const { return tree_; }
  // The folder selected in the tree becomes the answer; the window closes.
  void Choose();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const QString& folder);

  QString& shared_;
  QFileSystemModel* folders_;
  QTreeView* tree_;
};

}  // namespace qmk::ui
