#include "ui/disc_windows_common.h"

#include <QMessageBox>

namespace qmk::ui {

const char* const kDriveBusyText = "The drive is in use by a running job.";

void ShowMessageBox(QWidget* parent, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, parent ? parent->windowTitle() : QString(), text,
                              QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QLabel* AddFactRow(QGridLayout* grid, const char* captionName, const QString& caption, const char* valueName,
                   bool bold) {
  const int row = grid->rowCount();
  auto* label = new QLabel(caption);
  label->setObjectName(captionName);
  label->setAccessibleName(captionName);
  auto* value = new QLabel(QString::fromLatin1(kUnknownValue));
  value->setObjectName(valueName);
  value->setAccessibleName(valueName);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (bold) {
    QFont font = value->font();
    font.setBold(true);
    value->setFont(font);
  }
  grid->addWidget(label, row, 0);
  grid->addWidget(value, row, 1);
  return value;
}

}  // namespace qmk::ui
