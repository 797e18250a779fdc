/*
 * Lets the user format and output the compilation's listing. The constructor builds the controls
 * and loads the stored options into them, but Rebuild stays inert until the first show. From then
 * on, every control change rebuilds the HTML from Options() and puts it in the preview. Printing,
 * preview, PDF and HTML saving all rebuild first and then use html_. Closing by any route writes
 * the options back to the settings and calls the save callback.
 */
#include "ui/form_print.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "localization/language_text.h"
#include "localization/volume_name.h"

namespace qmk::ui {

namespace {

// Every caption of this window comes from section "26".
QString Text(const char* key) { return QString::fromStdString(localization::GetLanguageText("26", key)); }

// Object names of the row kinds' controls and their caption keys.
const char* const kKindNames[kListingKindCount] = {"Title", "Name", "Path", "SizeDuration",
                                                    "Type", "Modified", "Attributes"};
// Indexed by row kind, in the same order as kKindNames and the styles array.
const char* const kKindCaptions[kListingKindCount] = {"13", "14", "15", "32", "33", "34", "35"};

// System colour values keep red in the low byte; QColor wants it high.
QColor ToQColor(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }
// Packs the colour back into the stored order, the inverse of ToQColor. For example, red 0x40,
// green 0x80 and blue 0xFF give 0xFF8040.
int FromQColor(const QColor& colour) { return colour.red() | (colour.green() << 8) | (colour.blue() << 16); }

// Keeps the packed value as a dynamic property on the button, so ColourOf can read it back. The
// button shows it as a 28×14 swatch icon.
void ShowColour(QPushButton* button, int value) {
  button->setProperty("colourValue", value);
  QPixmap swatch(28, 14);
  swatch.fill(ToQColor(value));
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
}

// Before ShowColour has run, the property is unset and reads as 0.
int ColourOf(const QPushButton* button) { return button->property("colourValue").toInt(); }

}  // namespace

TFormPrint::TFormPrint(compilation::TCompilation& compilation, config::TSettings& settings,
                       TIsSelected isSelected, QWidget* parent)
    : QDialog(parent),
      compilation_(compilation),
      settings_(settings),
      isSelected_(std::move(isSelected)),
      printer_(QPrinter::HighResolution) {
  // Options are loaded before the dialog is shown; because buildAllowed_ is still false, none of
  // the change signals this fires can build the document yet.
  setObjectName("FormPrint");
  setWindowTitle(Text("0"));
  BuildControls();
  LoadOptions(ListingOptionsFromSettings(settings_));
}

QPushButton* TFormPrint::MakeColourButton(const QString& name) {
  auto* button = new QPushButton(this);
  button->setObjectName(name);
  // A cancelled colour dialog returns an invalid colour, and the old value is kept with no
  // rebuild.
  connect(button, &QPushButton::clicked, this, [this, button] {
    QColor chosen = QColorDialog::getColor(ToQColor(ColourOf(button)), this);
    if (!chosen.isValid()) return;
    ShowColour(button, FromQColor(chosen));
    Rebuild();
  });
  return button;
}

void TFormPrint::BuildControls() {
  auto name = [](QWidget* widget, const QString& objectName) {
    widget->setObjectName(objectName);
  };
  auto* layout = new QVBoxLayout(this);
  preview_ = new QTextBrowser(this);
  name(preview_, "WebBrowserPrint");
  preview_->setMinimumHeight(220);
  preview_->setOpenLinks(false);
  layout->addWidget(preview_, 1);

  auto* top = new QHBoxLayout;
  auto* selectionBox = new QGroupBox(Text("1"), this);
  name(selectionBox, "RadioGroupSelection");
  auto* selectionLayout = new QVBoxLayout(selectionBox);
  selection_ = new QButtonGroup(this);
  auto* all = new QRadioButton(Text("2"), selectionBox);
  auto* selectedOnly = new QRadioButton(Text("3"), selectionBox);
  // The button ids carry the meaning: 0 lists everything and 1 lists only the selected nodes, as
  // LoadOptions and Options() expect.
  selection_->addButton(all, 0);
  selection_->addButton(selectedOnly, 1);
  selectionLayout->addWidget(all);
  selectionLayout->addWidget(selectedOnly);
  connect(selection_, &QButtonGroup::idClicked, this, [this] { Rebuild(); });
  top->addWidget(selectionBox);

  auto* pageGrid = new QGridLayout;
  auto* titleCaption = new QLabel(Text("4"), this);
  pageGrid->addWidget(titleCaption, 0, 0);
  title_ = new QLineEdit(this);
  titleCaption->setBuddy(title_);
  name(title_, "EditTitle");
  connect(title_, &QLineEdit::textEdited, this, [this] { Rebuild(); });
  pageGrid->addWidget(title_, 0, 1, 1, 3);
  // Every spin box made here allows 0 to 20 and rebuilds on each change.
  auto spin = [&](const char* objectName, const char* caption, int row, int column) {
    auto* box = new QSpinBox(this);
    name(box, objectName);
    box->setRange(0, 20);
    connect(box, &QSpinBox::valueChanged, this, [this] { Rebuild(); });
    auto* label = new QLabel(Text(caption), this);
    label->setBuddy(box);
    pageGrid->addWidget(label, row, column);
    pageGrid->addWidget(box, row, column + 1);
    return box;
  };
  border_ = spin("SpinEditCellBorder", "20", 1, 0);
  padding_ = spin("SpinEditCellPadding", "22", 1, 2);
  spacing_ = spin("SpinEditCellSpacing", "23", 2, 0);
  auto* pageColourCaption = new QLabel(Text("38"), this);
  pageGrid->addWidget(pageColourCaption, 2, 2);
  pageColour_ = MakeColourButton("LMDColorComboBoxBodyBackGround");
  pageColourCaption->setBuddy(pageColour_);
  pageGrid->addWidget(pageColour_, 2, 3);
  useImage_ = new QCheckBox(Text("21"), this);
  name(useImage_, "CheckBoxBackGround");
  connect(useImage_, &QCheckBox::toggled, this, [this] { Rebuild(); });
  pageGrid->addWidget(useImage_, 3, 0);
  imageFile_ = new QLineEdit(this);
  name(imageFile_, "EditBackGroundFile");
  imageFile_->setAccessibleName(useImage_->text().remove(QLatin1Char('&')));
  connect(imageFile_, &QLineEdit::textEdited, this, [this] { Rebuild(); });
  pageGrid->addWidget(imageFile_, 3, 1, 1, 2);
  auto* browse = new QPushButton(Text("24"), this);
  name(browse, "ButtonBrowse");
  connect(browse, &QPushButton::clicked, this, &TFormPrint::Browse);
  pageGrid->addWidget(browse, 3, 3);
  top->addLayout(pageGrid, 1);
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  // Nine column headers, one for each of the nine widgets in a style row; headers[2] is the font
  // column.
  const char* headers[] = {"5", "6", "7", "8", "9", "10", "11", "12", "28"};
  for (int column = 0; column < 9; ++column) {
    auto* header = new QLabel("<b>" + Text(headers[column]).toHtmlEscaped() + "</b>", this);
    grid->addWidget(header, 0, column);
  }
  for (int kind = 0; kind < kListingKindCount; ++kind) {
    // One grid row per listing kind; row 0 holds the headers.
    const QString kindName = kKindNames[kind];
    TStyleControls& c = styles_[kind];
    const int row = kind + 1;
    c.shown = new QCheckBox(Text(kKindCaptions[kind]), this);
    name(c.shown, "CheckBox" + kindName);
    c.colour = MakeColourButton("LMDColorComboBox" + kindName);
    c.face = new QFontComboBox(this);
    name(c.face, "LMDFontComboBox" + kindName);
    // The font box's line edit gets its own spoken name because it is what takes the keyboard
    // focus.
    c.face->lineEdit()->setAccessibleName(c.shown->text() + QStringLiteral(": ") + Text(headers[2]));
    c.size = new QSpinBox(this);
    name(c.size, "LMDFontSizeComboBox" + kindName);
    c.size->setRange(1, 96);
    c.background = MakeColourButton("LMDColorComboBox" + kindName + "Background");
    c.bold = new QCheckBox(this);
    name(c.bold, "CheckBox" + kindName + "Bold");
    c.italic = new QCheckBox(this);
    name(c.italic, "CheckBox" + kindName + "Italic");
    c.underline = new QCheckBox(this);
    name(c.underline, "CheckBox" + kindName + "UnderLine");
    c.align = new QComboBox(this);
    name(c.align, "ComboBoxAlignment" + kindName);
    // The item order defines TListingAlign: Options() and LoadOptions convert the index to and
    // from the enum directly.
    c.align->addItems({Text("29"), Text("30"), Text("31")});
    QWidget* widgets[] = {c.shown, c.colour, c.face, c.size, c.background, c.bold, c.italic, c.underline, c.align};
    for (int column = 0; column < 9; ++column) {
      // Colour buttons and the style boxes show no text: they are spoken as
      // their row and column, "Folders: Bold".
      if (column > 0) widgets[column]->setAccessibleName(c.shown->text() + QStringLiteral(": ") + Text(headers[column]));
      grid->addWidget(widgets[column], row, column);
    }
    for (QCheckBox* box : {c.shown, c.bold, c.italic, c.underline})
      connect(box, &QCheckBox::toggled, this, [this] { Rebuild(); });
    connect(c.face, &QFontComboBox::currentFontChanged, this, [this] { Rebuild(); });
    connect(c.size, &QSpinBox::valueChanged, this, [this] { Rebuild(); });
    connect(c.align, &QComboBox::currentIndexChanged, this, [this] { Rebuild(); });
  }
  layout->addLayout(grid);

  auto* help = new QLabel(Text("36"), this);
  name(help, "LabelHelp");
  help->setWordWrap(true);
  layout->addWidget(help);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* objectName, const char* caption, void (TFormPrint::*slot)()) {
    auto* b = new QPushButton(Text(caption), this);
    name(b, objectName);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
  };
  button("ButtonPrint", "25", &TFormPrint::Print);
  button("ButtonPrintSetup", "26", &TFormPrint::PageSetup);
  button("ButtonPrintPreview", "27", &TFormPrint::PrintPreview);
  button("ButtonSave", "37", &TFormPrint::Save);
  // This button opens the same page setup dialog as the one before it.
  button("ButtonBackGroundPrintOptions", "39", &TFormPrint::PageSetup);
  buttons->addStretch(1);
  layout->addLayout(buttons);
}

void TFormPrint::LoadOptions(const TListingOptions& options) {
  // loading_ suppresses the rebuilds that each setValue and setChecked below would otherwise
  // trigger, so a full load costs no rebuilds at all.
  loading_ = true;
  selection_->button(options.selectedOnly ? 1 : 0)->setChecked(true);
  title_->setText(QString::fromStdString(options.title));
  border_->setValue(options.border);
  padding_->setValue(options.padding);
  spacing_->setValue(options.spacing);
  ShowColour(pageColour_, options.pageColour);
  // The image box always starts unchecked, whatever the stored options hold; the file name is
  // still restored.
  useImage_->setChecked(false);
  imageFile_->setText(QString::fromStdString(options.imageFile));
  for (int kind = 0; kind < kListingKindCount; ++kind) {
    const TListingStyle& style = options.styles[kind];
    TStyleControls& c = styles_[kind];
    c.shown->setChecked(style.shown);
    ShowColour(c.colour, style.colour);
    c.face->setCurrentFont(QFont(QString::fromStdString(style.face)));
    // A face the system does not know stays as stored instead of becoming
    // whatever the combo box fell back to.
    c.face->setEditText(QString::fromStdString(style.face));
    c.size->setValue(style.size);
    ShowColour(c.background, style.background);
    c.bold->setChecked(style.bold);
    c.italic->setChecked(style.italic);
    c.underline->setChecked(style.underline);
    c.align->setCurrentIndex(static_cast<int>(style.align));
  }
  loading_ = false;
}

TListingOptions TFormPrint::Options() const {
  TListingOptions options;
  // A group with no checked button gives -1, which counts as printing all nodes.
  options.selectedOnly = selection_->checkedId() == 1;
  options.title = title_->text().toStdString();
  options.border = border_->value();
  options.padding = padding_->value();
  options.spacing = spacing_->value();
  options.pageColour = ColourOf(pageColour_);
  options.useImage = useImage_->isChecked();
  options.imageFile = imageFile_->text().toStdString();
  // Folder sizes come from the main settings, not from a control of this window.
  options.showFolderSizes = settings_.Bool("0.9");
  for (int kind = 0; kind < kListingKindCount; ++kind) {
    const TStyleControls& c = styles_[kind];
    TListingStyle& style = options.styles[kind];
    style.shown = c.shown->isChecked();
    style.colour = ColourOf(c.colour);
    // The face is read from the edit text, so a name kept by LoadOptions survives even when it is
    // not an installed font.
    style.face = c.face->currentText().toStdString();
    style.size = c.size->value();
    style.background = ColourOf(c.background);
    style.bold = c.bold->isChecked();
    style.italic = c.italic->isChecked();
    style.underline = c.underline->isChecked();
    // An index of -1, meaning no item, maps to the first alignment.
    style.align = static_cast<TListingAlign>(c.align->currentIndex() < 0 ? 0 : c.align->currentIndex());
  }
  return options;
}

std::string TFormPrint::DocumentTitle() const {
  // A volume name that is only spaces counts as blank and uses the settings template. The name is
  // expanded with the audio kind and the compilation's added-file and added-folder counts.
  std::string pattern = volumeName_.trimmed().isEmpty() ? settings_.Text("1.28") : volumeName_.toStdString();
  std::string title = localization::ExpandVolumeName(pattern, localization::TVolumeKind::Audio, settings_,
                                                     compilation_.filesAdded, compilation_.foldersAdded);
  // The stamp includes milliseconds, so two builds within the same second still get different
  // titles.
  return title + " " + QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm:ss:zzz").toStdString();
}

void TFormPrint::Rebuild() {
  // Does nothing before the first show or while controls are being loaded. Otherwise it rebuilds
  // from what the controls show, not from the stored settings.
  if (!buildAllowed_ || loading_) return;
  TListingOptions options = Options();
  // The image counts only when the path is not empty and names an existing regular file.
  bool imageExists = !options.imageFile.empty() && QFileInfo(QString::fromStdString(options.imageFile)).isFile();
  html_ = BuildListingHtml(compilation_.Root(), options, DocumentTitle(), isSelected_, imageExists);
  preview_->setHtml(QString::fromStdString(html_));
}

void TFormPrint::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The first show allows building and makes the first document; later shows do not rebuild.
  if (!buildAllowed_) {
    buildAllowed_ = true;
    Rebuild();
  }
}

void TFormPrint::done(int result) {
  // Runs on accept, reject and the close button alike, so the options are always written back
  // before the save callback.
  StoreListingOptions(Options(), settings_);
  if (saveConfiguration_) saveConfiguration_();
  QDialog::done(result);
}

void TFormPrint::PlaceAtTopCentre() {
  // With no screen it assumes a 1024×768 area. Example: a 1920-wide area and an 800-wide frame put
  // the left edge at 560.
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  move(area.left() + (area.width() - frameGeometry().width()) / 2, area.top());
}

void TFormPrint::PrintOn(QPrinter* printer) {
  // Rebuilds first, so printing always uses the current controls and a fresh time stamp in the
  // title.
  Rebuild();
  printer->setPageOrientation(QPageLayout::Portrait);
  // Margins of 19.05 mm on all sides, which is three quarters of an inch.
  printer->setPageMargins(QMarginsF(19.05, 19.05, 19.05, 19.05), QPageLayout::Millimeter);
  QTextDocument document;
  document.setHtml(QString::fromStdString(html_));
  QPainter painter;
  // If the painter cannot start on this printer, nothing is printed and no error is reported.
  if (!painter.begin(printer)) return;
  const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
  // At 1200 dpi a band is 300 pixels, so the body is the page height minus 600 pixels, placed 300
  // pixels down.
  const double lineHeight = printer->resolution() / 4.0;  // a quarter inch for header and footer
  const QRectF body(0, lineHeight, page.width(), page.height() - 2 * lineHeight);
  // Lay the document out at the printer's resolution so its points keep their size.
  document.documentLayout()->setPaintDevice(printer);
  // Paginating to the body size makes each document page exactly one band between header and
  // footer.
  document.setPageSize(body.size());
  const int pages = document.pageCount();
  // The title comes from the HTML's own title element, as the listing builder wrote it.
  const QString title = document.metaInformation(QTextDocument::DocumentTitle);
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  QFont small = painter.font();
  small.setPointSizeF(8);
  for (int pageIndex = 0; pageIndex < pages; ++pageIndex) {
    if (pageIndex > 0) printer->newPage();
    // The header carries the title and the page count, the footer the date.
    painter.setFont(small);
    const QRectF header(0, 0, page.width(), lineHeight);
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter,
                     QString("Page %1 of %2").arg(pageIndex + 1).arg(pages));
    const QRectF footer(0, page.height() - lineHeight, page.width(), lineHeight);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, date);
    painter.save();
    // The document is drawn as one continuous strip. Shifting it up by pageIndex × body height and
    // clipping to that slice puts page 2's content (starting at 1 × body height) at the body's
    // top.
    painter.translate(body.left(), body.top() - pageIndex * body.height());
    document.drawContents(&painter, QRectF(0, pageIndex * body.height(), body.width(), body.height()));
    painter.restore();
  }
  painter.end();
}

bool TFormPrint::PrintToPdf(const QString& path) {
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(path);
  PrintOn(&pdf);
  // Success is judged only by the file existing with a non-zero size afterwards.
  return QFileInfo(path).size() > 0;
}

bool TFormPrint::SaveHtml(const QString& path) {
  Rebuild();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QByteArray::fromStdString(html_);
  // A short write is cancelled, so no partial file ends up in place.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void TFormPrint::Print() {
  QPrintDialog dialog(&printer_, this);
  // Prints only when the dialog is accepted; printer_ keeps the choices made in it for later
  // prints.
  if (dialog.exec() == QDialog::Accepted) PrintOn(&printer_);
}

void TFormPrint::PrintPreview() {
  QPrintPreviewDialog dialog(&printer_, this);
  // The preview may ask for pages several times, for example after a zoom or setup change, and
  // each request rebuilds and reprints.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintOn(printer); });
  dialog.exec();
}

void TFormPrint::PageSetup() {
  QPageSetupDialog dialog(&printer_, this);
  dialog.exec();
}

void TFormPrint::Save() {
  QString path = QFileDialog::getSaveFileName(this, Text("37"), QString(), "HTML (*.html *.htm)");
  if (!path.isEmpty()) SaveHtml(path);
}

void TFormPrint::Browse() {
  QString path = QFileDialog::getOpenFileName(this, Text("24"), imageFile_->text(),
                                              "Pictures (*.png *.jpg *.jpeg *.gif *.bmp)");
  if (path.isEmpty()) return;
  imageFile_->setText(path);
  // setText does not emit textEdited, so the rebuild has to be asked for here.
  Rebuild();
}

}  // namespace qmk::ui
