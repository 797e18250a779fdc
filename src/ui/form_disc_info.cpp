#include "ui/form_disc_info.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/language_text.h"

namespace qmk::ui {
namespace {

QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("7", key)); }

}  // namespace

TFormDiscInfo::TFormDiscInfo(jobs::TDriveSession& session, QWidget* parent, TMessageSink message)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      session_(session),
      message_(std::move(message)) {
  setObjectName(QStringLiteral("FormDiscInfo"));
  setAccessibleName(objectName());
  setWindowTitle(Text("0"));
  if (!message_) message_ = [this](const QString& text) { ShowMessageBox(this, text); };

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  mediumType_ = AddFactRow(grid, "LabelMediumType", Text("5"), "LabelMediumTypeValue", true);
  erasable_ = AddFactRow(grid, "LabelErasable", Text("1"), "LabelErasableValue", true);
  free_ = AddFactRow(grid, "LabelDiscFreeSize", Text("6"), "LabelDiscFreeSizeValue", false);
  used_ = AddFactRow(grid, "LabelDiscUsedSize", Text("7"), "LabelDiscUsedSizeValue", false);
  total_ = AddFactRow(grid, "LabelDiscTotalSize", Text("8"), "LabelDiscTotalSizeValue", false);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("00000.00 MByte")) + 24);
  layout->addLayout(grid);
  busyLabel_ = new QLabel(QString::fromLatin1(kDriveBusyText));
  busyLabel_->setObjectName(QStringLiteral("LabelDriveBusy"));
  busyLabel_->setWordWrap(true);
  busyLabel_->hide();
  layout->addWidget(busyLabel_);
  refresh_ = new QPushButton(Text("4"));
  refresh_->setObjectName(QStringLiteral("ButtonRefreshInfo"));
  refresh_->setAccessibleName(refresh_->objectName());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(refresh_);
  layout->addLayout(buttons);
  connect(refresh_, &QPushButton::clicked, this, &TFormDiscInfo::ButtonRefreshInfoClick);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormDiscInfo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    ButtonRefreshInfoClick();
  }
}

void TFormDiscInfo::ButtonRefreshInfoClick() {
  if (refreshing_) return;
  refreshing_ = true;
  refresh_->setEnabled(false);
  setCursor(Qt::WaitCursor);
  QueryDiscAsync(session_, this, [this](const TDiscQueryResult& result) { Show(result); });
}

void TFormDiscInfo::Show(const TDiscQueryResult& result) {
  refreshing_ = false;
  busy_ = result.busy;
  unsetCursor();
  refresh_->setEnabled(true);
  busyLabel_->setVisible(result.busy);
  const QString unknown = QString::fromLatin1(kUnknownValue);
  if (result.busy || !result.disc.ready || result.disc.mediumType == 0) {
    for (QLabel* label : {mediumType_, erasable_, free_, used_, total_}) label->setText(unknown);
    if (!result.busy) message_(Text("10"));
  } else {
    const jobs::TDiscState& disc = result.disc;
    const TDiscFigures figures = DiscFigures(disc.freeBlocks, disc.capacityBlocks);
    mediumType_->setText(QString::fromStdString(disc.mediumName));
    erasable_->setText(disc.erasable ? Text("2") : Text("3"));
    free_->setText(QString::fromStdString(figures.freeText));
    used_->setText(QString::fromStdString(figures.usedText));
    total_->setText(QString::fromStdString(figures.totalText));
  }
  emit Refreshed();
}

}  // namespace qmk::ui
