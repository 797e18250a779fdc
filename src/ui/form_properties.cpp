#include "ui/form_properties.h"

#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QScreen>
#include <QToolButton>

#include "compilation/item_texts.h"
#include "localization/language_text.h"
#include "localization/renderings.h"
#include "platform/text_codec.h"

namespace qmk::ui {

namespace {

QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("4", key)); }

}  // namespace

QString TFormProperties::ModifiedText(double dateTime) {
  const std::tm local = compilation::LocalFromDateTime(dateTime);
  char text[80];
  std::snprintf(text, sizeof text, "%02d %02d %04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

TFormProperties::TFormProperties(const compilation::TQueueNode& node, QWidget* parent, TOpenUrl openUrl)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      openUrl_(openUrl ? std::move(openUrl) : TOpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {
  setObjectName("FormProperties");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  // The compilation reads an item's details only when it first shows them.
  compilation::QueueItem item = node.item;
  if (!item.DetailsLoaded && !item.Path.empty()) {
    compilation::LoadDetails(item, [](const std::string& path, bool isFolder) {
      return isFolder ? std::string("Folder")
                      : QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).comment().toStdString();
    });
  }
  const QString name = QString::fromStdString(platform::Utf16ToUtf8(item.Name));
  path_ = QString::fromStdString(item.Path);
  setWindowTitle(name);
  QFileIconProvider icons;
  setWindowIcon(path_.isEmpty() ? icons.icon(QFileIconProvider::Folder) : icons.icon(QFileInfo(path_)));

  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  AddRow("5", name, "LabelName");
  AddRow("0", path_.isEmpty() && item.IsFolder ? Text("3") : path_, "LabelPath");
  if (!item.IsFolder) {
    auto* caption = new QLabel("<b>" + Text("1").toHtmlEscaped() + "</b>", this);
    auto* run = new QToolButton(this);
    run->setObjectName("LabelRun");
    run->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    run->setAutoRaise(true);
    run->setIcon(icons.icon(QFileInfo(path_)));
    run->setText(Text("2"));
    run->setToolTip(Text("2"));
    run->setCursor(Qt::PointingHandCursor);
    connect(run, &QToolButton::clicked, this, [this] { openUrl_(QUrl::fromLocalFile(path_)); });
    const int row = grid->rowCount();
    grid->addWidget(caption, row, 0);
    grid->addWidget(run, row, 1, Qt::AlignLeft);
  }
  AddRow("4", QString::fromStdString(item.TypeName), "LabelType");
  const compilation::TTotals below = compilation::TotalsBelow(node);
  const std::int64_t bytes = item.IsFolder ? below.bytes : item.Size;
  const auto size = localization::RenderSize(static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes),
                                             localization::DefaultNumberFormat());
  AddRow("6", QString::fromStdString(size.bytes + " - " + size.kiloBytes + " - " + size.megaBytes + " - " +
                                     size.gigaBytes),
         "LabelSize");
  AddRow("7", ModifiedText(item.Modified), "LabelModified");
  AddRow("8", QString::fromStdString(compilation::AttributeLetters(item.Attributes)), "LabelAttributes");
  if (item.IsFolder) {
    AddRow("9", QString::number(below.files), "LabelFiles");
    AddRow("10", QString::number(below.folders), "LabelFolders");
  }
  adjustSize();
  const QRect over = parent ? parent->window()->frameGeometry()
                            : (screen() ? screen()->availableGeometry() : QRect(0, 0, width(), height()));
  move(over.center() - QPoint(width() / 2, height() / 2));
}

void TFormProperties::AddRow(const char* captionKey, const QString& value, const char* objectName) {
  auto* grid = static_cast<QGridLayout*>(layout());
  const int row = grid->rowCount();
  grid->addWidget(new QLabel("<b>" + Text(captionKey).toHtmlEscaped() + "</b>", this), row, 0);
  auto* label = new QLabel(this);
  label->setObjectName(objectName);
  // Names from outside are shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(value);
  label->setToolTip(value.toHtmlEscaped());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(label, row, 1);
}

}  // namespace qmk::ui
