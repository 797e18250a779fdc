// The folder picker: a folder tree with OK and Cancel.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QTreeView;

namespace qmk::ui {

class TFormSelectFolder : public QDialog {
  Q_OBJECT

 public:
  // `caption` empty: key 24.0.
  TFormSelectFolder(const QString& startFolder, const QString& caption = {}, QWidget* parent = nullptr);

  // The chosen folder, or "-1" when the picker was cancelled or closed.
  QString Chosen() const { return chosen_; }
  // The folder selected in the tree right now (empty when none).
  QString SelectedFolder() const;
  void SelectFolder(const QString& folder);

  // Shows the picker modally; "-1" when cancelled.
  static QString Pick(const QString& startFolder, const QString& caption, QWidget* parent = nullptr);

 public slots:
  void accept() override;

 private:
  QFileSystemModel* model_;
  QTreeView* tree_;
  QString chosen_ = QStringLiteral("-1");
};

}  // namespace qmk::ui
