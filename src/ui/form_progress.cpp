/*
 * Shows a running disc job and lets the user stop it. ShowProgress resets the model for a job
 * kind, shows only the rows that kind uses and starts a timer. Each tick pulls a snapshot from the
 * source, lets the model turn it into a view and log lines, and copies the view into the labels,
 * bars and signals. Closing goes through one path: a close by the program is accepted at once,
 * while a user close asks first, then requests the stop and keeps the window open during an erase.
 * Row widgets are registered by name in rows_, and ShowProgress looks them up by those names.
 */
#include "ui/form_progress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "localization/language_text.h"
#include "ui/accessible_names.h"

namespace qmk::ui {
namespace {

QString Text(const char* section, const char* key) {
  return QString::fromStdString(localization::GetLanguageText(section, key));
}
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The value of the stored top and left when no position has been stored yet.
constexpr int kNotStored = -10000;

// A bar without a maximum would turn into a busy indicator; one beyond the
// range of int is scaled down.
void ShowBar(QProgressBar* bar, const TBar& value) {
  uint64_t maximum = value.maximum, position = value.position;
  // Halves both values together until the maximum fits in an int, so their ratio is about kept.
  // Example: 5,000,000,000 of 5,000,000,000 becomes 1,250,000,000 of 1,250,000,000 after two
  // halvings.
  while (maximum > INT_MAX) {
    maximum >>= 1;
    position >>= 1;
  }
  // A zero maximum is shown as an empty 0-to-1 bar, which keeps Qt from switching to a busy
  // indicator.
  if (maximum == 0) {
    bar->setRange(0, 1);
    bar->setValue(0);
    return;
  }
  bar->setRange(0, static_cast<int>(maximum));
  bar->setValue(static_cast<int>(position));
}

QColor TrayColour(TTrayColour colour) {
  switch (colour) {
    case TTrayColour::kYellow: return Qt::yellow;
    case TTrayColour::kWhite: return Qt::white;
    case TTrayColour::kMaroon: return QColor(0x80, 0, 0);
    case TTrayColour::kLime: return QColor(0, 0xff, 0);
    case TTrayColour::kBlack: return Qt::black;
    // No colour gives an invalid QColor; the receivers of TrayStateChanged get that value as it
    // is.
    case TTrayColour::kNone: break;
  }
  return {};
}

QProgressBar* Gauge(const char* name, const QColor& colour) {
  auto* bar = new QProgressBar;
  bar->setObjectName(name);
  bar->setTextVisible(false);
  // The bar's colour tells the bars apart; texts keep the theme's colours.
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Highlight, colour);
  bar->setPalette(palette);
  return bar;
}

}  // namespace

// A fixed English text, not taken from the language tables.
QString EraseCannotStopText() {
  return QStringLiteral("The erase cannot be stopped; the drive stays busy until it ends.");
}

TFormProgress::TFormProgress(config::TSettings& settings, localization::IWarningAsker& asker,
                             TProgressSource source, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      asker_(asker),
      source_(std::move(source)),
      clock_([] { return TClock::now(); }),
      timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("FormBurnInProgress"));
  timer_->setObjectName(QStringLiteral("TimerProgress"));
  // 333 ms is only the starting rate; Tick adopts the model's tickMs after each update.
  timer_->setInterval(333);
  connect(timer_, &QTimer::timeout, this, &TFormProgress::Tick);
  BuildControls();
}

QLabel* TFormProgress::NamedLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  return label;
}

QWidget* TFormProgress::Row(const char* name, QWidget* content) {
  // With no content a blank row widget is made; either way the widget is registered under its name
  // for ShowProgress.
  auto* row = content ? content : new QWidget;
  row->setObjectName(name);
  rows_[name] = row;
  return row;
}

void TFormProgress::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  log_ = new QTextBrowser;
  log_->setObjectName(QStringLiteral("EmbeddedWBMemoLog"));
  log_->setAccessibleName(SpokenName(TSpokenName::kProgressLog));
  // Links are not followed by the browser; clicks go only to LinkClicked.
  log_->setOpenLinks(false);
  log_->setOpenExternalLinks(false);
  log_->setContextMenuPolicy(Qt::NoContextMenu);
  log_->setFocusPolicy(Qt::ClickFocus);
  QFont small = log_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  log_->document()->setDefaultFont(small);
  connect(log_, &QTextBrowser::anchorClicked, this, &TFormProgress::LinkClicked);
  layout->addWidget(log_, 1);

  auto twoLines = [&](const char* rowName, QLabel* label, QProgressBar* bar, QLabel* value = nullptr) {
    QWidget* row = Row(rowName);
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    auto* top = new QHBoxLayout;
    // The caption above a bar names it for screen readers.
    label->setBuddy(bar);
    top->addWidget(label, 1);
    if (value) top->addWidget(value);
    box->addLayout(top);
    box->addWidget(bar);
    layout->addWidget(row);
  };
  labelProgress_ = NamedLabel("LabelProgress");
  gaugeProgress_ = Gauge("GaugeProgress", Qt::red);
  // The percentage is shown on the bar, and so spoken as its value.
  gaugeProgress_->setTextVisible(true);
  gaugeProgress_->setAccessibleName(SpokenName(TSpokenName::kProgress));
  gaugeProgress_->setAlignment(Qt::AlignCenter);
  twoLines("PanelProgress", labelProgress_, gaugeProgress_);
  labelDriveBuffer_ = NamedLabel("LabelDriveBuffer");
  gaugeDriveBuffer_ = Gauge("GaugeDriveBuffer", QColor(0, 0xff, 0));
  twoLines("PanelDriveBuffer", labelDriveBuffer_, gaugeDriveBuffer_);
  labelSoftwareBuffer_ = NamedLabel("LabelSoftwareBuffer");
  gaugeSoftwareBuffer_ = Gauge("GaugeSoftwareBuffer", Qt::blue);
  twoLines("PanelSoftwareBuffer", labelSoftwareBuffer_, gaugeSoftwareBuffer_);
  labelWriteSpeed_ = NamedLabel("LabelWriteSpeed");
  labelWriteSpeedValue_ = NamedLabel("LabelWriteSpeedValue");
  gaugeWriteSpeed_ = Gauge("GaugeWriteSpeed", Qt::cyan);
  gaugeWriteSpeed_->setTextVisible(true);
  gaugeWriteSpeed_->setAlignment(Qt::AlignCenter);
  // The caption is drawn on the light aqua bar: dark text whatever the theme.
  QPalette speedPalette = gaugeWriteSpeed_->palette();
  speedPalette.setColor(QPalette::HighlightedText, Qt::black);
  gaugeWriteSpeed_->setPalette(speedPalette);
  twoLines("PanelWriteSpeed", labelWriteSpeed_, gaugeWriteSpeed_, labelWriteSpeedValue_);

  {
    QWidget* row = Row("PanelTime");
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    labelElapsed_ = NamedLabel("LabelTimeElapsed");
    labelElapsedValue_ = NamedLabel("LabelTimeElapsedValue");
    labelRemaining_ = NamedLabel("LabelTimeRemaining");
    labelRemainingValue_ = NamedLabel("LabelTimeRemainingValue");
    // The theme's link colour stands for the blue of the elapsed time; the
    // remaining time is bold.
    labelElapsedValue_->setForegroundRole(QPalette::Link);
    QFont bold = labelRemainingValue_->font();
    bold.setBold(true);
    labelRemainingValue_->setFont(bold);
    labelRemainingValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->addWidget(labelElapsed_);
    box->addWidget(labelElapsedValue_);
    box->addStretch(1);
    box->addWidget(labelRemaining_);
    box->addWidget(labelRemainingValue_);
    layout->addWidget(row);
  }
  auto labelRow = [&](const char* rowName, QLabel* label, QLabel* value) {
    QWidget* row = Row(rowName);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label);
    box->addWidget(value, 1);
    layout->addWidget(row);
  };
  labelMBWritten_ = NamedLabel("LabelMBWritten");
  labelMBWrittenValue_ = NamedLabel("LabelMBWrittenValue");
  labelRow("PanelMBWritten", labelMBWritten_, labelMBWrittenValue_);
  labelDataTrack_ = NamedLabel("LabelDataTrack");
  labelDataTrackName_ = NamedLabel("LabelDataTrackName");
  // An ignored horizontal size policy keeps a long item name from widening the fixed-size window;
  // the label clips instead.
  labelDataTrackName_->setMinimumWidth(50);
  labelDataTrackName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  labelRow("PanelDataTrack", labelDataTrack_, labelDataTrackName_);

  auto checkRow = [&](const char* rowName, const char* name) {
    auto* box = new QCheckBox;
    box->setObjectName(name);
    QWidget* row = Row(rowName);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(box);
    layout->addWidget(row);
    return box;
  };
  verify_ = checkRow("PanelVerify", "CheckBoxVerifyData");
  eject_ = checkRow("PanelEject", "CheckBoxDriveEjectAfterWrite");
  // The shutdown choice is not connected to the settings, so it lasts only for this job.
  shutDown_ = checkRow("PanelShutdown", "CheckBoxShutdownAfterFinish");
  // The two choices the program remembers are stored at once.
  connect(verify_, &QCheckBox::toggled, this, [this](bool on) { settings_.SetBool("1.6", on); });
  connect(eject_, &QCheckBox::toggled, this, [this](bool on) { settings_.SetBool("1.7", on); });

  labelNotice_ = NamedLabel("LabelNotice");
  labelNotice_->setWordWrap(true);
  labelNotice_->hide();
  layout->addWidget(labelNotice_);

  abort_ = new QPushButton;
  abort_->setObjectName(QStringLiteral("ButtonAbort"));
  abort_->setDefault(true);
  // The abort button just closes the window, so it goes through the same question in closeEvent as
  // the close button and Escape.
  connect(abort_, &QPushButton::clicked, this, &QWidget::close);
  auto* abortRow = new QWidget;
  auto* abortBox = new QHBoxLayout(abortRow);
  abortBox->setContentsMargins(0, 4, 0, 0);
  abortBox->addStretch(1);
  abortBox->addWidget(abort_);
  abortBox->addStretch(1);
  layout->addWidget(Row("PanelAbort", abortRow));

  // Every row keeps its natural height, so any extra height goes to the log.
  for (auto& [name, row] : rows_) row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TFormProgress::ShowProgress(jobs::TJobKind kind, const jobs::TProgressOptions& options) {
  // Opens the model with the start time from the clock, and clears the phase and both close flags
  // left over from the previous job.
  model_.Open(kind, clock_());
  lastPhase_ = jobs::TJobPhase::kIdle;
  stopRequested_ = false;
  closingByProgram_ = false;
  labelNotice_->hide();
  const TProgressLayout layout = LayoutFor(kind);
  const TProgressRows& r = layout.rows;
  rows_["PanelAbort"]->setVisible(r.abort);
  rows_["PanelShutdown"]->setVisible(r.shutDown);
  rows_["PanelEject"]->setVisible(r.eject);
  rows_["PanelVerify"]->setVisible(r.verify);
  rows_["PanelDriveBuffer"]->setVisible(r.driveBuffer);
  rows_["PanelSoftwareBuffer"]->setVisible(r.softwareBuffer);
  rows_["PanelMBWritten"]->setVisible(r.megabytes);
  rows_["PanelDataTrack"]->setVisible(r.currentItem);
  rows_["PanelWriteSpeed"]->setVisible(r.speed);

  {
    // Blocking the signals keeps these job options from being written to the settings through the
    // toggled handlers.
    const QSignalBlocker blockVerify(verify_), blockEject(eject_);
    verify_->setChecked(options.verifyChecked);
    verify_->setEnabled(options.verifyEnabled);
    eject_->setChecked(options.ejectChecked);
    eject_->setEnabled(options.ejectEnabled);
  }
  // The captions are set again on every job, so they follow the language current at that time.
  shutDown_->setText(Text("12", "39"));
  eject_->setText(Text("12", "40"));
  verify_->setText(Text("12", "4"));
  labelDriveBuffer_->setText(Text("12", "1"));
  labelSoftwareBuffer_->setText(Text("12", "2"));
  labelMBWritten_->setText(Q(layout.megabytesLabel));
  labelElapsed_->setText(Text("12", "31"));
  labelRemaining_->setText(Text("12", "32"));
  labelWriteSpeed_->setText(Q(layout.speedLabel));
  labelDataTrack_->setText(Q(layout.currentItemLabel));
  abort_->setText(Q(layout.abortButton));
  abort_->setEnabled(true);
  // Fills the window from the fresh model before the first tick, so no old values show.
  ApplyView();

  // The size and position are fixed only on the first job: at least 468×550, or more if the layout
  // needs it. Later jobs reuse where the user left the window.
  if (!placed_) {
    const QSize hint = sizeHint();
    setFixedSize(std::max(468, hint.width()), std::max(550, hint.height()));
    PlaceWindow();
    placed_ = true;
  }
  timer_->start();
  show();
  raise();
  activateWindow();
}

void TFormProgress::PlaceWindow() {
  const int top = settings_.Int("9.0"), left = settings_.Int("9.1");
  // Only when both values are unset is the window centred on the primary screen. With no primary
  // screen it keeps its current place.
  if (top == kNotStored && left == kNotStored) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return;
  }
  move(left, top);
}

void TFormProgress::StorePosition() {
  // Key "9.0" holds the top (y) and "9.1" the left (x), the same keys PlaceWindow reads.
  settings_.SetInt("9.0", pos().y());
  settings_.SetInt("9.1", pos().x());
}

void TFormProgress::AddLogLine(const QString& text, bool noBreak, bool withTime) {
  // The text is escaped, so it is always shown literally. With noBreak no line break follows, so
  // the next entry continues on the same line.
  QString line = text.toHtmlEscaped();
  if (withTime) line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" - ") + line;
  if (!noBreak) line += QStringLiteral("<br>");
  AddLogHtml(line);
}

void TFormProgress::AddLogHtml(const QString& html) {
  QTextCursor cursor(log_->document());
  cursor.movePosition(QTextCursor::End);
  // Raw HTML is appended at the end, and the view then scrolls to the bottom so the newest entry
  // stays visible.
  cursor.insertHtml(html);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

jobs::TProgressChoices TFormProgress::Choices() const {
  return {verify_->isChecked(), eject_->isChecked(), shutDown_->isChecked()};
}

void TFormProgress::CloseByProgram() {
  timer_->stop();
  // The flag makes closeEvent accept at once, without the stop question.
  closingByProgram_ = true;
  close();
}

void TFormProgress::Tick() {
  // Without a snapshot function the timer runs but nothing changes.
  if (!source_.snapshot) return;
  const jobs::TJobProgress progress = source_.snapshot();
  lastPhase_ = progress.phase;
  // The model's new log lines are only emitted; whoever connects LogRequested decides where they
  // go.
  for (const std::string& line : model_.Tick(progress, clock_())) emit LogRequested(Q(line));
  ApplyView();
  if (timer_->interval() != model_.View().tickMs) timer_->setInterval(model_.View().tickMs);
}

void TFormProgress::ApplyView() {
  const TProgressView& v = model_.View();
  setWindowTitle(Q(v.caption));
  labelProgress_->setText(Q(v.phase));
  ShowBar(gaugeProgress_, v.progress);
  ShowBar(gaugeDriveBuffer_, v.driveBuffer);
  ShowBar(gaugeSoftwareBuffer_, v.softwareBuffer);
  ShowBar(gaugeWriteSpeed_, v.speed);
  gaugeWriteSpeed_->setFormat(Q(v.speedCaption));
  labelWriteSpeedValue_->setText(Q(v.speedValue));
  labelElapsedValue_->setText(Q(v.elapsed));
  labelRemainingValue_->setText(Q(v.remaining));
  labelMBWrittenValue_->setText(Q(v.megabytes));
  labelDataTrackName_->setText(Q(v.currentItem));
  labelDataTrackName_->setToolTip(Q(v.currentItemHint));
  // An empty status is not sent, so receivers keep the last one; the tray state is sent on every
  // update.
  if (!v.status.empty()) emit StatusTextChanged(Q(v.status));
  emit TrayStateChanged(v.trayNumber, TrayColour(v.trayColour));
  // While an erase runs on after an abort nothing can stop it.
  if (!v.abortPossible && stopRequested_) {
    abort_->setEnabled(false);
    labelNotice_->setText(EraseCannotStopText());
    labelNotice_->show();
  }
}

void TFormProgress::closeEvent(QCloseEvent* event) {
  // The position is stored on every close attempt, including the ones that are refused.
  StorePosition();
  if (closingByProgram_) {
    timer_->stop();
    event->accept();
    emit Closed();
    return;
  }
  // Without a snapshot function, the phase seen at the last tick is used.
  const jobs::TJobPhase phase = source_.snapshot ? source_.snapshot().phase : lastPhase_;
  const bool erasing = phase == jobs::TJobPhase::kErasing;
  // After the stop has been confirmed, the user can no longer close the window; only
  // CloseByProgram can.
  if (stopRequested_) {
    // Only an erase keeps the window after the stop: it ends by itself.
    labelNotice_->setText(EraseCannotStopText());
    labelNotice_->show();
    event->ignore();
    return;
  }
  const TAbortTexts texts = AbortTextsFor(model_.Kind(), phase);
  localization::TWarningRequest request;
  request.caption = windowTitle().toStdString();
  request.message = texts.question;
  request.yesCaption = localization::GetLanguageText("17", "0");
  request.noCaption = localization::GetLanguageText("17", "1");
  // Stopping a write ruins a write-once disc: Enter keeps the job going.
  request.safeDefault = true;
  // Answering No, or closing the warning, refuses the close and the job goes on.
  if (!asker_.ShowWarning(request).yes) {
    event->ignore();
    return;
  }
  emit LogRequested(Q(texts.logLine));
  stopRequested_ = true;
  // The log line, the flag, the stop request and AbortConfirmed all come before the window decides
  // whether to close.
  if (source_.requestStop) source_.requestStop();
  emit AbortConfirmed();
  if (erasing) {
    // The drive finishes an erase it has started; the window stays until
    // the job ends and says why.
    abort_->setEnabled(false);
    labelNotice_->setText(EraseCannotStopText());
    labelNotice_->show();
    event->ignore();
    return;
  }
  timer_->stop();
  event->accept();
  emit Closed();
}

void TFormProgress::keyPressEvent(QKeyEvent* event) {
  // Escape takes the same route as the close button, so it asks before stopping a job.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qmk::ui
