/*
 * Builds the shut-down window and runs its countdown. A one-second QTimer calls Tick, which lowers
 * counter_, shows the new value and calls SwitchOff once it reaches zero. The timer starts only
 * when the window is shown, and only while it has not switched off and time remains. SwitchOff
 * asks IPowerOff at most once, guarded by switchedOff_, then emits CloseMainWindow. Cancel stops
 * the timer, emits ShowMainWindow and closes the window, which then deletes itself.
 */
#include "ui/form_shutdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "localization/language_text.h"

namespace qmk::ui {
namespace {

// Looks up this window's texts by key in language section "13".
QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("13", key)); }

QLabel* BoldLabel(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Icon above text at 32×32; the expanding size policy lets the two buttons split the row's width,
// and strong focus lets them take focus by Tab as well as by click.
QToolButton* BigButton(const QString& text, const char* name, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setText(text);
  button->setIcon(button->style()->standardIcon(icon));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the default system
// buttons, so the person leaves through Shut down or Cancel.
TFormShutDown::TFormShutDown(IPowerOff& powerOff, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      powerOff_(powerOff),
      timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("FormShutDown"));
  // close() frees the window, so a caller must not use its pointer after Cancel.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Text("0"));
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TFormShutDown::Tick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BoldLabel(Text("1"), "LabelShutdownIn"));
  // Shows the starting value of counter_ (10) before the first tick.
  number_ = BoldLabel(QString::number(counter_), "LabelSeconds");
  QFont big = number_->font();
  big.setPointSize(32);
  number_->setFont(big);
  // Red stands out on light and dark themes alike.
  QPalette palette = number_->palette();
  palette.setColor(QPalette::WindowText, QColor(0xe0, 0x20, 0x20));
  number_->setPalette(palette);
  layout->addWidget(number_);
  layout->addWidget(BoldLabel(Text("2"), "LabelSeconds2"));

  auto* toolbar = new QHBoxLayout;
  auto* shutDown = BigButton(Text("3"), "ToolButtonShutDown", QStyle::SP_DialogApplyButton);
  auto* cancel = BigButton(Text("4"), "ToolButtonCancel", QStyle::SP_DialogCancelButton);
  toolbar->addWidget(shutDown);
  toolbar->addWidget(cancel);
  layout->addLayout(toolbar);
  connect(shutDown, &QToolButton::clicked, this, &TFormShutDown::SwitchOff);
  connect(cancel, &QToolButton::clicked, this, &TFormShutDown::Cancel);
  // Cancel is what a key press hits first.
  setTabOrder(cancel, shutDown);
  cancel->setFocus();
  // At least 300 pixels wide and as tall as the layout needs; the size is fixed, so the window
  // cannot be resized.
  setFixedSize(std::max(300, sizeHint().width()), sizeHint().height());
}

void TFormShutDown::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Starting the timer here rather than in the constructor means seconds count only once the
  // window is visible. A window that has already switched off, or has reached zero, is not
  // restarted.
  if (!switchedOff_ && counter_ >= 1) timer_->start();
  raise();
}

void TFormShutDown::Tick() {
  --counter_;
  // Clamped so extra ticks never show a negative number. For example, 1 becomes 0, shows 0 and
  // then switches off.
  number_->setText(QString::number(counter_ < 0 ? 0 : counter_));
  if (counter_ < 1) SwitchOff();
}

void TFormShutDown::SwitchOff() {
  // The timer stops first so no tick arrives afterwards. A second call, from the button after the
  // countdown or the other way round, returns at the guard, so PowerOff is asked only once.
  timer_->stop();
  if (switchedOff_) return;
  switchedOff_ = true;
  powerOff_.PowerOff();
  // Refused or not, the program ends.
  emit CloseMainWindow();
}

void TFormShutDown::Cancel() {
  timer_->stop();
  emit ShowMainWindow();
  // Closing after the signal lets the receiver bring the main window back before this one is
  // deleted.
  close();
}

}  // namespace qmk::ui
