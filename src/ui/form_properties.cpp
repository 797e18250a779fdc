/*
 * Builds a fixed-size, non-modal properties dialog for one compilation item from a local copy of
 * its queue entry. Captions come from the language texts, AddRow appends each row below the last,
 * and audio files get editable track fields whose changes go back through the editor's `apply`.
 * Opening the file goes through the injected TOpenUrl, which falls back to the desktop's URL
 * handler.
 */
#include "ui/form_properties.h"

#include <QLineEdit>
#include <QSpinBox>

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
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 below; every field is zero
  // padded.
  char text[80];
  std::snprintf(text, sizeof text, "%02d %02d %04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

TFormProperties::TFormProperties(const compilation::TQueueNode& node, QWidget* parent, TOpenUrl openUrl,
                                 TTrackEditor track)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      openUrl_(openUrl ? std::move(openUrl) : TOpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {
  setObjectName("FormProperties");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  // The compilation reads an item's details only when it first shows them.
  compilation::QueueItem item = node.item;
  if (!item.DetailsLoaded && !item.Path.empty()) {
    // The callback supplies the type text: "Folder" for folders, otherwise the MIME database's
    // description of the file.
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
  // The dialog takes exactly the size its rows need and cannot be resized; column 1 gets the extra
  // width.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  AddRow("5", name, "LabelName");
  // A folder without a source path shows a fixed language text instead of an empty path.
  AddRow("0", path_.isEmpty() && item.IsFolder ? Text("3") : path_, "LabelPath");
  if (!item.IsFolder) {
    auto* caption = new QLabel("<b>" + Text("1").toHtmlEscaped() + "</b>", this);
    auto* run = new QToolButton(this);
    run->setObjectName("LabelRun");
    run->setAccessibleName(Text("2"));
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
  // Folders report the summed bytes below them, files their own size; a negative size is clamped
  // to zero before the unsigned cast so it cannot wrap to a huge number.
  const std::int64_t bytes = item.IsFolder ? below.bytes : item.Size;
  const auto size = localization::RenderSize(static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes),
                                             localization::DefaultNumberFormat());
  // The same size in bytes, kilobytes, megabytes and gigabytes, joined by " - ".
  AddRow("6", QString::fromStdString(size.bytes + " - " + size.kiloBytes + " - " + size.megaBytes + " - " +
                                     size.gigaBytes),
         "LabelSize");
  AddRow("7", ModifiedText(item.Modified), "LabelModified");
  AddRow("8", QString::fromStdString(compilation::AttributeLetters(item.Attributes)), "LabelAttributes");
  if (item.IsFolder) {
    AddRow("9", QString::number(below.files), "LabelFiles");
    AddRow("10", QString::number(below.folders), "LabelFolders");
  }
  // Only files marked as audio get the track fields, and only when a callback exists to receive
  // the edit.
  if (!item.IsFolder && item.IsAudio && track.apply) AddTrackEditor(std::move(track));
  adjustSize();
  // Centred over the parent's window frame, else the available screen area; e.g. an 800×600 frame
  // at the origin and a 300×200 dialog give a position of (250, 200).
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
  // Tooltips may render rich text, so the value is escaped there although the label shows it
  // plain.
  label->setToolTip(value.toHtmlEscaped());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(label, row, 1);
}

void TFormProperties::AddTrackEditor(TTrackEditor track) {
  auto* grid = static_cast<QGridLayout*>(layout());
  // Adds one caption and field row; the buddy lets the caption's access key focus the field, and
  // the field takes the caption as its accessible name.
  auto caption = [&](const QString& text, QWidget* field) {
    const int row = grid->rowCount();
    auto* label = new QLabel("<b>" + text.toHtmlEscaped() + "</b>", this);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    field->setAccessibleName(text);
  };
  auto* title = new QLineEdit(QString::fromStdString(track.edit.title.empty() ? track.tagTitle : track.edit.title), this);
  title->setObjectName("EditTrackTitle");
  caption("CD track title", title);
  auto* performer =
      new QLineEdit(QString::fromStdString(track.edit.performer.empty() ? track.tagPerformer : track.edit.performer), this);
  performer->setObjectName("EditTrackPerformer");
  caption("CD track performer", performer);
  auto* pause = new QSpinBox(this);
  pause->setObjectName("SpinEditTrackPause");
  // -1 stands for the pause the settings give every track.
  pause->setRange(-1, 9999);
  pause->setSingleStep(10);
  pause->setSpecialValueText("as set for all tracks");
  pause->setSuffix(" ms");
  pause->setValue(track.edit.pauseMs < 0 ? -1 : track.edit.pauseMs);
  caption("Pause before the track", pause);
  // The editor moves into a shared object because connect copies the lambda three times and every
  // copy must read the same tags and callback.
  auto shared = std::make_shared<TTrackEditor>(std::move(track));
  auto changed = [shared, title, performer, pause] {
    compilation::TTrackEdit edit;
    const std::string t = title->text().trimmed().toStdString();
    const std::string p = performer->text().trimmed().toStdString();
    // A trimmed text equal to the tag is stored as empty; e.g. tag "Intro" and typed " Intro "
    // give an empty title, so the tag applies.
    edit.title = t == shared->tagTitle ? std::string() : t;
    edit.performer = p == shared->tagPerformer ? std::string() : p;
    edit.pauseMs = pause->value();
    shared->apply(edit);
  };
  // editingFinished fires on Enter or when the field loses focus, while the spin box reports every
  // value change, so apply can run once per step.
  connect(title, &QLineEdit::editingFinished, this, changed);
  connect(performer, &QLineEdit::editingFinished, this, changed);
  connect(pause, qOverload<int>(&QSpinBox::valueChanged), this, changed);
}

}  // namespace qmk::ui
