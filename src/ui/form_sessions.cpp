/*
 * Lists a disc's sessions so one can be chosen for import. TSessionChoice holds the chosen number
 * (0 for none) and signals each change with a status text. TFormSessions queries the drive
 * asynchronously through TDiscFacts, both on construction and on Refresh. On a result it shows the
 * figures and one row per session, or a message. Import copies the current row's number into the
 * shared choice. The window deletes itself when closed.
 */
#include "ui/form_sessions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "localization/language_text.h"

namespace qmk::ui {
namespace {

// Texts come from language section "23", looked up by key.
QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("23", key)); }

QPushButton* Button(const QString& text, const char* name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  return button;
}

}  // namespace

void TSessionChoice::Choose(int session, const QString& statusText) {
  session_ = session;
  emit Changed(session_, statusText);
}

void TSessionChoice::DiscChanged() {
  // Emits only when a choice existed, so repeated media changes without a choice send no signal;
  // the empty status text tells listeners the choice was dropped.
  if (session_ == 0) return;
  session_ = 0;
  emit Changed(0, QString());
}

// Wraps the drive session in a SessionDiscQuery and delegates to the query constructor.
TFormSessions::TFormSessions(jobs::TDriveSession& session, TSessionChoice& choice, QWidget* parent,
                             TMessageSink message)
    : TFormSessions(SessionDiscQuery(session), choice, parent, std::move(message)) {}

TFormSessions::TFormSessions(TDiscQuery query, TSessionChoice& choice, QWidget* parent, TMessageSink message)
    : QWidget(parent, Qt::Window), query_(std::move(query)), choice_(choice), message_(std::move(message)) {
  setObjectName(QStringLiteral("FormSessions"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Text("0"));
  // With no sink given, messages go to a message box owned by this window.
  if (!message_) message_ = [this](const QString& text) { ShowMessageBox(this, text); };

  auto* layout = new QVBoxLayout(this);
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("PanelInformation"));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* grid = new QGridLayout;
  facts_.mediumType = AddFactRow(grid, "LabelMediumType", Text("5"), "LabelMediumTypeValue", true);
  facts_.freeSpace = AddFactRow(grid, "LabelDiscFreeSize", Text("6"), "LabelDiscFreeSizeValue", false);
  facts_.used = AddFactRow(grid, "LabelDiscUsedSize", Text("7"), "LabelDiscUsedSizeValue", false);
  facts_.total = AddFactRow(grid, "LabelDiscTotalSize", Text("8"), "LabelDiscTotalSizeValue", false);
  grid->setColumnStretch(1, 1);
  panelLayout->addLayout(grid, 1);
  auto* buttons = new QVBoxLayout;
  import_ = Button(Text("3"), "ButtonImportSession");
  facts_.refresh = Button(Text("4"), "ButtonRefreshInfo");
  buttons->addWidget(import_);
  buttons->addWidget(facts_.refresh);
  buttons->addStretch();
  buttons->addWidget(MakeCloseButton(this));
  panelLayout->addLayout(buttons);
  layout->addWidget(panel);
  layout->addWidget(facts_.MakeBusyLabel());
  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("VirtualStringTreeSessions"));
  list_->setAccessibleName(windowTitle());
  list_->setColumnCount(1);
  list_->setHeaderLabels({Text("1")});
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(list_, 1);
  connect(import_, &QPushButton::clicked, this, &TFormSessions::ButtonImportSessionClick);
  connect(facts_.refresh, &QPushButton::clicked, this, &TFormSessions::ButtonRefreshInfoClick);
  // A double-click imports the clicked row, since it has just become current, and then closes;
  // WA_DeleteOnClose makes that close delete the window.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    ButtonImportSessionClick();
    close();
  });
  resize(qMax(420, sizeHint().width()), 320);
  // The first query starts at once, so the facts and rows fill without a click.
  ButtonRefreshInfoClick();
}

void TFormSessions::ButtonRefreshInfoClick() {
  // While a query runs, further clicks are ignored, so results never overlap.
  if (facts_.refreshing) return;
  // Old rows are removed before asking, so a session of the previous disc cannot be imported while
  // the answer is pending.
  list_->clear();
  facts_.Start(query_, this, [this](const TDiscQueryResult& result) { Show(result); });
}

void TFormSessions::Show(const TDiscQueryResult& result) {
  const jobs::TDiscState& disc = result.disc;
  // A busy drive or a disc that is not ready shows unknown figures; the message is shown only when
  // the drive was not busy.
  if (result.busy || !disc.ready) {
    facts_.ShowUnknown();
    if (!result.busy) message_(Text("9"));
  } else if (disc.mediumType == 0) {
    message_(Text("10"));
  } else {
    facts_.ShowFigures(disc);
    // Sessions are numbered from 1: for 3 sessions the rows read 1, 2, 3, and each row's UserRole
    // holds its number for import.
    for (int n = 1; n <= disc.sessions; ++n) {
      auto* row = new QTreeWidgetItem(list_, {QString::number(n)});
      row->setData(0, Qt::UserRole, n);
    }
  }
  // Emitted after every result, whichever branch ran.
  emit Refreshed();
}

void TFormSessions::ButtonImportSessionClick() {
  QTreeWidgetItem* row = list_->currentItem();
  // With no current row only a message appears, and the choice keeps its old value.
  if (!row) {
    message_(Text("13"));
    return;
  }
  const int number = row->data(0, Qt::UserRole).toInt();
  // The status text fills <#session_number> with the number, e.g. "2" for row 2.
  const std::string status = localization::GetLanguageTextWithValues(
      "23", "22", {"<#session_number>=" + std::to_string(number)});
  choice_.Choose(number, QString::fromStdString(status));
}

}  // namespace qmk::ui
