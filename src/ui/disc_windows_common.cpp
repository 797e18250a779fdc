/*
 * Builds the widgets the two disc windows share and runs their refresh cycle. AddFactRow creates
 * caption and value label pairs whose value labels TDiscFacts keeps. Start blocks overlapping
 * queries, disables the refresh button and shows a wait cursor until the answer comes. Then
 * ShowUnknown or ShowFigures fills the value labels.
 */
#include "ui/disc_windows_common.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "localization/language_text.h"

namespace qmk::ui {

const char* const kDriveBusyText = "The drive is in use by a running job.";

QPushButton* MakeCloseButton(QWidget* window) {
  auto* close = new QPushButton(QString::fromStdString(localization::GetLanguageText("9", "13")), window);
  close->setObjectName(QStringLiteral("ButtonClose"));
  QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
  // The shortcut is window-wide, so Esc closes the window whichever child has the focus.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
  return close;
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, parent ? parent->windowTitle() : QString(), text,
                              QMessageBox::Ok, parent);
  // open() returns at once, and the box deletes itself when dismissed, so the caller keeps no
  // pointer to it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void SetFactText(QLabel* label, const QString& text) {
  label->setText(text);
}

QLabel* AddFactRow(QGridLayout* grid, const char* captionName, const QString& caption, const char* valueName,
                   bool bold) {
  // Each call appends below the rows already in the grid, so the order of calls is the order on
  // screen.
  const int row = grid->rowCount();
  auto* label = new QLabel(caption);
  label->setObjectName(captionName);
  auto* value = new QLabel;
  value->setObjectName(valueName);
  SetFactText(value, QString::fromLatin1(kUnknownValue));
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (bold) {
    QFont font = value->font();
    font.setBold(true);
    value->setFont(font);
  }
  // The caption names the value for screen readers: "Medium: DVD+R".
  label->setBuddy(value);
  grid->addWidget(label, row, 0);
  grid->addWidget(value, row, 1);
  return value;
}

QLabel* TDiscFacts::MakeBusyLabel() {
  busyLabel = new QLabel(QString::fromLatin1(kDriveBusyText));
  busyLabel->setObjectName(QStringLiteral("LabelDriveBusy"));
  busyLabel->setWordWrap(true);
  busyLabel->hide();
  return busyLabel;
}

void TDiscFacts::Start(const TDiscQuery& query, QWidget* window,
                       std::function<void(const TDiscQueryResult&)> done) {
  // A second click while a query runs is dropped, so at most one `done` is pending at a time.
  if (refreshing) return;
  refreshing = true;
  refresh->setEnabled(false);
  window->setCursor(Qt::WaitCursor);
  query(window, [this, window, done](const TDiscQueryResult& result) {
    // The shared state is restored before `done` runs, so `done` sees refreshing false and may
    // start another query.
    refreshing = false;
    busy = result.busy;
    window->unsetCursor();
    refresh->setEnabled(true);
    busyLabel->setVisible(result.busy);
    done(result);
  });
}

void TDiscFacts::ShowUnknown() {
  // Null labels are skipped, since the sessions window leaves erasable unset.
  for (QLabel* label : {mediumType, erasable, freeSpace, used, total}) {
    if (label) SetFactText(label, QString::fromLatin1(kUnknownValue));
  }
}

void TDiscFacts::ShowFigures(const jobs::TDiscState& disc) {
  // Unlike ShowUnknown, this writes the four labels without null checks and leaves erasable to the
  // caller.
  const TDiscFigures figures = DiscFigures(disc.freeBlocks, disc.capacityBlocks);
  SetFactText(mediumType, QString::fromStdString(disc.mediumName));
  SetFactText(freeSpace, QString::fromStdString(figures.freeText));
  SetFactText(used, QString::fromStdString(figures.usedText));
  SetFactText(total, QString::fromStdString(figures.totalText));
}

}  // namespace qmk::ui
