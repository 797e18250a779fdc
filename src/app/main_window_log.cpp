// The log pane: time-stamped lines, help links and what a click may open.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/log_html.h"
#include "app/main_window.h"
#include "ui/window_job_host.h"
#include "localization/language_text.h"

namespace qmk::app {

void TFormMasterQMK::BuildLogPane() {
  panelLog_ = new QWidget(this);
  panelLog_->setObjectName(QStringLiteral("PanelLog"));
  auto* column = new QVBoxLayout(panelLog_);
  column->setContentsMargins(0, 0, 0, 0);
  log_ = new QTextBrowser(panelLog_);
  log_->setObjectName(QStringLiteral("EmbeddedWBMemoWarning"));
  // Links never navigate by themselves; a click goes through the link rule.
  log_->setOpenLinks(false);
  log_->setOpenExternalLinks(false);
  log_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(log_, &QTextBrowser::anchorClicked, this, &TFormMasterQMK::OnLogLinkClicked);
  connect(log_, &QWidget::customContextMenuRequested, this, &TFormMasterQMK::ShowLogMenu);
  column->addWidget(log_);
}

void TFormMasterQMK::LogLine(const QString& text, bool noBreak, bool timeStamp) {
  const QString line = LogLineHtml(text, timeStamp, noBreak, QTime::currentTime());
  if (line.isEmpty()) return;
  AppendLogHtml(line);
  // The progress window shows the same log while it is open.
  if (jobHost_) jobHost_->MirrorLogLine(text, noBreak, timeStamp);
}

void TFormMasterQMK::LogHelpLink(const QString& keyword, jobs::THelpCategory category) {
  const QString html = HelpLinkHtml(keyword, category);
  if (html.isEmpty()) return;
  AppendLogHtml(html);
  if (jobHost_) jobHost_->MirrorLogHtml(html);
}

void TFormMasterQMK::AppendLogHtml(const QString& html) {
  logHtml_ += html;
  // While starting, lines wait in the buffer until the first show.
  if (starting_) return;
  QTextCursor cursor(log_->document());
  cursor.movePosition(QTextCursor::End);
  // Each piece keeps the small type the header sets for the whole document.
  cursor.insertHtml(QStringLiteral("<font size=\"2\">") + html + QStringLiteral("</font>"));
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void TFormMasterQMK::OnLogLinkClicked(const QUrl& url) {
  // Only help links on the help host are opened, by the desktop, never a shell.
  if (const auto target = LinkClickTarget(url.toString(QUrl::FullyEncoded))) {
    QDesktopServices::openUrl(*target);
  }
}

void TFormMasterQMK::ShowLogMenu(const QPoint& pos) {
  QMenu* menu = log_->createStandardContextMenu(pos);
  menu->setObjectName(QStringLiteral("PopupMenuLog"));
  menu->addSeparator();
  QAction* save = menu->addAction(QIcon::fromTheme(QStringLiteral("document-save-as"),
                                                   style()->standardIcon(QStyle::SP_DialogSaveButton)),
                                  QString::fromStdString(localization::GetLanguageText("26", "37")));
  save->setObjectName(QStringLiteral("ActionSaveLog"));
  connect(save, &QAction::triggered, this, &TFormMasterQMK::SaveLog);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(log_->viewport()->mapToGlobal(pos));
}

void TFormMasterQMK::SaveLog() {
  const QString path = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("quillmark-log.html"),
                                                    QStringLiteral("HTML (*.html *.htm);;Text (*.txt)"));
  if (path.isEmpty()) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  const bool text = path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive);
  file.write((text ? log_->toPlainText() : logHtml_).toUtf8());
  file.commit();
}

}  // namespace qmk::app
