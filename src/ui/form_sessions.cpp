#include "ui/form_sessions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "localization/language_text.h"

namespace qmk::ui {
namespace {

QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("23", key)); }

QPushButton* Button(const QString& text, const char* name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setAccessibleName(name);
  return button;
}

}  // namespace

void TSessionChoice::Choose(int session, const QString& statusText) {
  session_ = session;
  emit Changed(session_, statusText);
}

void TSessionChoice::DiscChanged() {
  if (session_ == 0) return;
  session_ = 0;
  emit Changed(0, QString());
}

TFormSessions::TFormSessions(jobs::TDriveSession& session, TSessionChoice& choice, QWidget* parent,
                             TMessageSink message)
    : QWidget(parent, Qt::Window), session_(session), choice_(choice), message_(std::move(message)) {
  setObjectName(QStringLiteral("FormSessions"));
  setAccessibleName(objectName());
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Text("0"));
  if (!message_) message_ = [this](const QString& text) { ShowMessageBox(this, text); };

  auto* layout = new QVBoxLayout(this);
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("PanelInformation"));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* grid = new QGridLayout;
  mediumType_ = AddFactRow(grid, "LabelMediumType", Text("5"), "LabelMediumTypeValue", true);
  free_ = AddFactRow(grid, "LabelDiscFreeSize", Text("6"), "LabelDiscFreeSizeValue", false);
  used_ = AddFactRow(grid, "LabelDiscUsedSize", Text("7"), "LabelDiscUsedSizeValue", false);
  total_ = AddFactRow(grid, "LabelDiscTotalSize", Text("8"), "LabelDiscTotalSizeValue", false);
  grid->setColumnStretch(1, 1);
  panelLayout->addLayout(grid, 1);
  auto* buttons = new QVBoxLayout;
  import_ = Button(Text("3"), "ButtonImportSession");
  refresh_ = Button(Text("4"), "ButtonRefreshInfo");
  buttons->addWidget(import_);
  buttons->addWidget(refresh_);
  buttons->addStretch();
  panelLayout->addLayout(buttons);
  layout->addWidget(panel);
  busyLabel_ = new QLabel(QString::fromLatin1(kDriveBusyText));
  busyLabel_->setObjectName(QStringLiteral("LabelDriveBusy"));
  busyLabel_->setWordWrap(true);
  busyLabel_->hide();
  layout->addWidget(busyLabel_);
  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("VirtualStringTreeSessions"));
  list_->setAccessibleName(list_->objectName());
  list_->setColumnCount(1);
  list_->setHeaderLabels({Text("1")});
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(list_, 1);
  connect(import_, &QPushButton::clicked, this, &TFormSessions::ButtonImportSessionClick);
  connect(refresh_, &QPushButton::clicked, this, &TFormSessions::ButtonRefreshInfoClick);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    ButtonImportSessionClick();
    close();
  });
  resize(qMax(420, sizeHint().width()), 320);
  ButtonRefreshInfoClick();
}

void TFormSessions::ButtonRefreshInfoClick() {
  if (refreshing_) return;
  refreshing_ = true;
  refresh_->setEnabled(false);
  setCursor(Qt::WaitCursor);
  list_->clear();
  QueryDiscAsync(session_, this, [this](const TDiscQueryResult& result) { Show(result); });
}

void TFormSessions::Show(const TDiscQueryResult& result) {
  refreshing_ = false;
  busy_ = result.busy;
  unsetCursor();
  refresh_->setEnabled(true);
  busyLabel_->setVisible(result.busy);
  const QString unknown = QString::fromLatin1(kUnknownValue);
  const jobs::TDiscState& disc = result.disc;
  if (result.busy || !disc.ready) {
    for (QLabel* label : {mediumType_, free_, used_, total_}) label->setText(unknown);
    if (!result.busy) message_(Text("9"));
  } else if (disc.mediumType == 0) {
    message_(Text("10"));
  } else {
    const TDiscFigures figures = DiscFigures(disc.freeBlocks, disc.capacityBlocks);
    mediumType_->setText(QString::fromStdString(disc.mediumName));
    free_->setText(QString::fromStdString(figures.freeText));
    used_->setText(QString::fromStdString(figures.usedText));
    total_->setText(QString::fromStdString(figures.totalText));
    for (int n = 1; n <= disc.sessions; ++n) {
      auto* row = new QTreeWidgetItem(list_, {QString::number(n)});
      row->setData(0, Qt::UserRole, n);
    }
  }
  emit Refreshed();
}

void TFormSessions::ButtonImportSessionClick() {
  QTreeWidgetItem* row = list_->currentItem();
  if (!row) {
    message_(Text("13"));
    return;
  }
  const int number = row->data(0, Qt::UserRole).toInt();
  const std::string status = localization::GetLanguageTextWithValues(
      "23", "22", {"<#session_number>=" + std::to_string(number)});
  choice_.Choose(number, QString::fromStdString(status));
}

}  // namespace qmk::ui
