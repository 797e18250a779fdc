/*
 * Builds a small always-on-top dialog with three tool buttons in a tool bar; each button emits its
 * own signal and then closes the dialog. An event filter on the buttons lets the keyboard press
 * them and move between them.
 */
#include "ui/form_select_burn_mode.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "localization/language_text.h"

namespace qmk::ui {

namespace {

QString Text(const char* section, const char* key) {
  return QString::fromStdString(localization::GetLanguageText(section, key));
}

}  // namespace

TFormSelectBurnMode::TFormSelectBurnMode(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelectBurnMode"));
  setWindowTitle(Text("14", "0"));
  // Above the main window and other programs; no close box, Cancel is the way out.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint);
  // The dialog is deleted after closing, so each handler emits its signal before close() while the
  // object still exists.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* row = new QHBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Icons are shown at 32×32 with the caption beneath them.
  bar->setIconSize(QSize(32, 32));
  row->addWidget(bar);
  QToolButton* data =
      AddButton(QStringLiteral("ToolButtonBurnData"), "1", QStringLiteral("media-optical-burn"), QStyle::SP_DriveCDIcon);
  QToolButton* audio =
      AddButton(QStringLiteral("ToolButtonBurnAudio"), "2", QStringLiteral("media-optical-audio"), QStyle::SP_MediaPlay);
  QToolButton* cancel =
      AddButton(QStringLiteral("ToolButtonCancel"), "3", QStringLiteral("dialog-cancel"), QStyle::SP_DialogCancelButton);
  // The buttons go into the bar in the same order that the tab order below repeats, so the arrow
  // keys follow their left-to-right order.
  for (QToolButton* b : {data, audio, cancel}) bar->addWidget(b);
  // A button starts its job first and closes the window afterwards.
  connect(data, &QToolButton::clicked, this, [this] {
    emit BurnDataChosen();
    close();
  });
  connect(audio, &QToolButton::clicked, this, [this] {
    emit BurnAudioChosen();
    close();
  });
  connect(cancel, &QToolButton::clicked, this, [this] {
    emit Cancelled();
    close();
  });
  // Arrows move between the buttons, Enter presses the focused one, Esc cancels.
  setTabOrder(data, audio);
  setTabOrder(audio, cancel);
  data->setFocus();
  connect(this, &QDialog::rejected, this, [this] { emit Cancelled(); });
}

// Only buttons made by AddButton have this filter installed. Returning true consumes the key, so
// neither the button nor the dialog's default-button handling acts on it again. Keys not listed
// here, Esc among them, go on to QDialog.
bool TFormSelectBurnMode::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        button->click();
        return true;
      case Qt::Key_Right:
      case Qt::Key_Down:
        // Moves along the tab order set in the constructor.
        focusNextChild();
        return true;
      case Qt::Key_Left:
      case Qt::Key_Up:
        focusPreviousChild();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QToolButton* TFormSelectBurnMode::AddButton(const QString& name, const char* key, const QString& icon,
                                            QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(Text("14", key));
  // The theme icon is used where the desktop theme has one, otherwise the style's standard pixmap.
  button->setIcon(QIcon::fromTheme(icon, style()->standardIcon(fallback)));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(false);
  // Wide enough for the caption plus 24 pixels of margin.
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
  button->installEventFilter(this);
  return button;
}

}  // namespace qmk::ui
