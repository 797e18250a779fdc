/*
 * Shows facts about the disc in the drive in a fixed-size window that stays on top. The first show
 * and each refresh click go through TDiscFacts::Start with the query. Show then fills the labels
 * from the answer and emits Refreshed. The session constructor only wraps the session in
 * SessionDiscQuery and delegates.
 */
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
    : TFormDiscInfo(SessionDiscQuery(session), parent, std::move(message)) {}

TFormDiscInfo::TFormDiscInfo(TDiscQuery query, QWidget* parent, TMessageSink message)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      query_(std::move(query)),
      message_(std::move(message)) {
  setObjectName(QStringLiteral("FormDiscInfo"));
  setWindowTitle(Text("0"));
  // Without a sink, messages go to a non-blocking message box over this window.
  if (!message_) message_ = [this](const QString& text) { ShowMessageBox(this, text); };

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  facts_.mediumType = AddFactRow(grid, "LabelMediumType", Text("5"), "LabelMediumTypeValue", true);
  facts_.erasable = AddFactRow(grid, "LabelErasable", Text("1"), "LabelErasableValue", true);
  facts_.freeSpace = AddFactRow(grid, "LabelDiscFreeSize", Text("6"), "LabelDiscFreeSizeValue", false);
  facts_.used = AddFactRow(grid, "LabelDiscUsedSize", Text("7"), "LabelDiscUsedSizeValue", false);
  facts_.total = AddFactRow(grid, "LabelDiscTotalSize", Text("8"), "LabelDiscTotalSizeValue", false);
  grid->setColumnStretch(1, 1);
  // The value column is wide enough for text like "00000.00 MByte" plus 24 pixels, so the
  // fixed-size window keeps its width as figures change.
  grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("00000.00 MByte")) + 24);
  layout->addLayout(grid);
  layout->addWidget(facts_.MakeBusyLabel());
  facts_.refresh = new QPushButton(Text("4"));
  facts_.refresh->setObjectName(QStringLiteral("ButtonRefreshInfo"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(facts_.refresh);
  buttons->addWidget(MakeCloseButton(this));
  layout->addLayout(buttons);
  connect(facts_.refresh, &QPushButton::clicked, this, &TFormDiscInfo::ButtonRefreshInfoClick);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormDiscInfo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show queries the drive; showing the window again keeps the last answer.
  if (!shownOnce_) {
    shownOnce_ = true;
    ButtonRefreshInfoClick();
  }
}

void TFormDiscInfo::ButtonRefreshInfoClick() {
  facts_.Start(query_, this, [this](const TDiscQueryResult& result) { Show(result); });
}

void TFormDiscInfo::Show(const TDiscQueryResult& result) {
  // A medium type of 0, or a drive that is not ready, counts as no disc.
  if (result.busy || !result.disc.ready || result.disc.mediumType == 0) {
    facts_.ShowUnknown();
    // The message is only for no disc; a busy drive is reported by the busy note that Start shows.
    if (!result.busy) message_(Text("10"));
  } else {
    facts_.ShowFigures(result.disc);
    SetFactText(facts_.erasable, result.disc.erasable ? Text("2") : Text("3"));
  }
  // Refreshed fires for every answer, busy or not.
  emit Refreshed();
}

}  // namespace qmk::ui
