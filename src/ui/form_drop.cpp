/*
 * A small frameless drop target that floats above other windows, shows the compilation's totals
 * and adds dropped local files and folders. Open places it from stored settings "4.1" and "4.0"
 * and sets its opacity from "4.2", and closeEvent writes the position back. Presses anywhere move
 * the window, and the event filter makes presses on labels count too. Drops go through handOver_
 * or HandOverPaths, after which the labels are refreshed and ItemsAdded is emitted.
 */
#include "ui/form_drop.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "localization/language_text.h"
#include "localization/renderings.h"
#include "ui/accessible_names.h"
#include "ui/hand_over.h"

namespace qmk::ui {

QPoint PlaceFullyOnScreen(QPoint stored, QSize size, std::optional<QRect> screen, QRect fallback) {
  // With no screen, the window is centred in `fallback`.
  if (!screen)
    return QPoint(fallback.left() + (fallback.width() - size.width()) / 2,
                  fallback.top() + (fallback.height() - size.height()) / 2);
  // A window larger than the screen keeps its top left corner visible.
  const int right = std::max(screen->left(), screen->left() + screen->width() - size.width());
  const int bottom = std::max(screen->top(), screen->top() + screen->height() - size.height());
  return QPoint(std::clamp(stored.x(), screen->left(), right), std::clamp(stored.y(), screen->top(), bottom));
}

TFormDrop::TFormDrop(compilation::TCompilation& compilation, compilation::TBulkAdding& bulk,
                     config::TSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      compilation_(compilation),
      bulk_(bulk),
      settings_(settings) {
  setObjectName("FormDrop");
  // No frame shows it, but screen readers announce the window by its title:
  // the name the menu and tool bar give it.
  setWindowTitle(QString::fromStdString(localization::GetLanguageText("2", "0")).trimmed());
  setFixedSize(kWidth, kHeight);
  setAcceptDrops(true);
  setToolTip(QString::fromStdString(localization::GetLanguageText("19", "0")));
  size_ = MakeLabel("LabelSize", "3");
  duration_ = MakeLabel("LabelDuration", "6");
  folders_ = MakeLabel("LabelFolders", "2");
  files_ = MakeLabel("LabelFiles", "1");
  close_ = MakeLabel("ImageClose", "4");
  close_->setPixmap(style()->standardIcon(QStyle::SP_TitleBarCloseButton).pixmap(16, 16));
  close_->setAccessibleName(SpokenName(TSpokenName::kClose));
  // Top-right corner, 3 pixels in from the top and right edges.
  close_->setGeometry(kWidth - 19, 3, 16, 16);
  close_->setCursor(Qt::PointingHandCursor);
  size_->setGeometry(8, 6, 80, 18);
  duration_->setGeometry(8, 36, 80, 18);
  folders_->setGeometry(88, 20, 44, 16);
  files_->setGeometry(88, 38, 44, 16);
  folders_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  files_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Losing the focus to another program must not bury the window.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && isVisible()) raise();
  });
  RefreshLabels();
}

QLabel* TFormDrop::MakeLabel(const char* name, const char* hintKey) {
  auto* label = new QLabel(this);
  label->setObjectName(name);
  label->setToolTip(QString::fromStdString(localization::GetLanguageText("19", hintKey)));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet("color: white; font-weight: bold; font-size: 8pt;");
  // Presses on a label move the window (or close it) like presses on the picture.
  label->installEventFilter(this);
  return label;
}

void TFormDrop::SetBurnActions(QAction* burnData, QAction* burnAudio) {
  burnData_ = burnData;
  burnAudio_ = burnAudio;
}

void TFormDrop::RefreshLabels() {
  const compilation::TTotals totals = compilation_.Totals();
  files_->setText(QString::number(totals.files));
  folders_->setText(QString::number(totals.folders));
  size_->setText(QString::fromStdString(
      localization::RenderSize(static_cast<std::uint64_t>(std::max<std::int64_t>(totals.bytes, 0)),
                               localization::DefaultNumberFormat())
          .automatic));
  const auto parts = localization::SplitDuration(totals.audioSeconds);
  // Fields are not zero-padded: 3 minutes, 5 seconds and 40 milliseconds read 3:5:40.
  duration_->setText(QString("%1:%2:%3").arg(parts.minutes).arg(parts.seconds).arg(parts.milliSeconds));
}

void TFormDrop::Open() {
  // Key "4.1" holds x and "4.0" holds y, the same keys closeEvent writes.
  const QPoint stored(settings_.Int("4.1"), settings_.Int("4.0"));
  QScreen* screen = QGuiApplication::screenAt(stored);
  // A stored point that is on no screen falls back to the primary screen. With no screen at all,
  // the window is centred in a rect of its own size, which puts it at 0,0.
  if (!screen) screen = QGuiApplication::primaryScreen();
  std::optional<QRect> area;
  QRect fallback(0, 0, kWidth, kHeight);
  if (screen) {
    area = screen->availableGeometry();
    fallback = *area;
  }
  move(PlaceFullyOnScreen(stored, size(), area, fallback));
  // The stored value is clamped to 25..255 and mapped to 0..1: 255 gives full opacity, 25 about
  // 0.1.
  const int opacity = std::clamp(settings_.Int("4.2"), 25, 255);
  setWindowOpacity(opacity / 255.0);
  RefreshLabels();
  show();
  raise();
  activateWindow();
}

void TFormDrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(0x2f, 0x6f, 0xb8));
  gradient.setColorAt(1, QColor(0x14, 0x3a, 0x6b));
  QPainterPath shape;
  // Inset by half a pixel so the one-pixel outline falls on pixel centres under antialiasing.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, gradient);
  painter.setPen(QColor(255, 255, 255, 90));
  painter.drawPath(shape);
  // A disc behind the numbers.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 40));
  painter.drawEllipse(QPointF(width() - 40, height() / 2.0 + 6), 22, 22);
  painter.setBrush(QColor(0x14, 0x3a, 0x6b));
  painter.drawEllipse(QPointF(width() - 40, height() / 2.0 + 6), 5, 5);
}

void TFormDrop::mousePressEvent(QMouseEvent* event) {
  // Other buttons take the default path; the right button's menu comes from contextMenuEvent.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window as it would by a title bar; where it
  // cannot, the window follows the mouse by hand.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  // dragOffset_ is set only on this manual path, so mouseMoveEvent does nothing while the system
  // move runs.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TFormDrop::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragOffset_);
}

void TFormDrop::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

bool TFormDrop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A left press on the close image closes the window; any other press on a label is handled as
    // a press on the window and consumed.
    if (watched == close_ && mouse->button() == Qt::LeftButton) {
      close();
      return true;
    }
    mousePressEvent(mouse);
    return true;
  }
  if (event->type() == QEvent::MouseMove) {
    mouseMoveEvent(static_cast<QMouseEvent*>(event));
    return true;
  }
  // Releases are not consumed; they only end a manual drag.
  if (event->type() == QEvent::MouseButtonRelease) dragOffset_.reset();
  return QWidget::eventFilter(watched, event);
}

void TFormDrop::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The burn entries appear only once SetBurnActions has supplied them.
  if (burnData_) menu.addAction(burnData_);
  if (burnAudio_) menu.addAction(burnAudio_);
  menu.addSeparator();
  menu.addAction(QString::fromStdString(localization::GetLanguageText("19", "5")), this, &QWidget::close);
  // exec blocks until the menu closes, so the menu on the stack outlives its use.
  menu.exec(event->globalPos());
}

std::vector<std::string> TFormDrop::DroppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // Non-local URLs are skipped, so a drop of only web links yields no paths.
    if (!url.isLocalFile()) continue;
    QString path = url.toLocalFile();
    // A folder arrives with a trailing slash from some file managers.
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    paths.push_back(path.toStdString());
  }
  return paths;
}

void TFormDrop::dragEnterEvent(QDragEnterEvent* event) {
  // Drags that carry no local path are not accepted, so they never reach dropEvent.
  if (!DroppedPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TFormDrop::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedPaths(event->mimeData());
  // The window is raised and activated even when nothing usable was dropped.
  raise();
  activateWindow();
  if (paths.empty()) return;
  event->acceptProposedAction();
  // When set, handOver_ takes the place of HandOverPaths; both get the paths with
  // TAddOrder::FirstLast.
  if (handOver_) {
    handOver_(paths, TAddOrder::FirstLast);
  } else {
    HandOverPaths(compilation_, bulk_, paths, TAddOrder::FirstLast);
  }
  RefreshLabels();
  emit ItemsAdded();
}

void TFormDrop::closeEvent(QCloseEvent* event) {
  // Saved before the base handler, so the position is stored on every close, whether it comes from
  // the menu or from the close image.
  settings_.SetInt("4.0", y());
  settings_.SetInt("4.1", x());
  QWidget::closeEvent(event);
  emit Closed();
}

}  // namespace qmk::ui
