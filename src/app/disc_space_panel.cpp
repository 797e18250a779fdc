/*
 * Builds the disc space panel and paints it from the compilation's capacity result. The
 * constructor lays out a grid of four totals, then one framed caption-and-percent column per
 * medium, with "Current" last. Show copies the label texts in, paints each medium's frame by its
 * colour and shows or hides it. "Current" is painted too, and also gets a smaller font when asked
 * and a hint. Captions come from ApplyLanguageTexts, and the constructor shows the result for an
 * empty argument so no label starts blank.
 */
#include "app/disc_space_panel.h"

#include "app/app_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "localization/language_text.h"

namespace qmk::app {

namespace {

QLabel* MakeLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Rich text lets the markup in the language tables render; LabelHtml fixes its colour names
  // first.
  label->setTextFormat(Qt::RichText);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

QString TDiscSpacePanel::LabelHtml(const std::string& text) {
  QString html = QString::fromStdString(text);
  // The match includes the quotes and ignores case, so only a quoted attribute value changes:
  // <font color="clRed"> becomes <font color="red">. Other colour names pass through unchanged.
  html.replace(QStringLiteral("\"clRed\""), QStringLiteral("\"red\""), Qt::CaseInsensitive);
  return html;
}

TDiscSpacePanel::TDiscSpacePanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PanelDiscSpace"));
  setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(4);

  auto* totals = new QFrame(this);
  totals->setObjectName(QStringLiteral("PanelDiscSpaceTotals"));
  auto* grid = new QGridLayout(totals);
  grid->setContentsMargins(4, 0, 4, 0);
  totalData_ = MakeLabel(QStringLiteral("JvHTLabelDiscSpaceTotalData"), totals);
  totalAudio_ = MakeLabel(QStringLiteral("JvHTLabelDiscSpaceTotalAudio"), totals);
  totalFiles_ = MakeLabel(QStringLiteral("JvHTLabelDiscSpaceTotalFiles"), totals);
  totalDirs_ = MakeLabel(QStringLiteral("JvHTLabelDiscSpaceTotalDirs"), totals);
  grid->addWidget(totalData_, 0, 0);
  grid->addWidget(totalAudio_, 1, 0);
  grid->addWidget(totalFiles_, 0, 1);
  grid->addWidget(totalDirs_, 1, 1);
  row->addWidget(totals);

  // AddMedium appends to the row in call order, so the panels run left to right in this order
  // after the totals. The stretch added afterwards keeps them packed to the left.
  dataCd_ = AddMedium(QStringLiteral("DataCD"));
  audioCd_ = AddMedium(QStringLiteral("AudioCD"));
  dvd_ = AddMedium(QStringLiteral("DVD"));
  dvdDl_ = AddMedium(QStringLiteral("DVDDL"));
  bluRay_ = AddMedium(QStringLiteral("BLURAY"));
  hdDvd_ = AddMedium(QStringLiteral("HDDVD"));
  current_ = AddMedium(QStringLiteral("Current"));
  row->addStretch(1);
  ApplyLanguageTexts();
  Show(compilation::UpdateCapacityPanel({}));
}

TDiscSpacePanel::TMedium TDiscSpacePanel::AddMedium(const QString& suffix) {
  TMedium m;
  m.panel = new QFrame(this);
  m.panel->setObjectName(QStringLiteral("PanelDiscSpace") + suffix);
  m.panel->setFrameShape(QFrame::StyledPanel);
  // Without auto-fill the frame would not paint the Window colour that PaintMedium sets.
  m.panel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(m.panel);
  column->setContentsMargins(6, 2, 6, 2);
  column->setSpacing(0);
  m.caption = MakeLabel(QStringLiteral("JvHTLabelDiscSpace%1Caption").arg(suffix), m.panel);
  m.percent = MakeLabel(QStringLiteral("JvHTLabelDiscSpace%1Percent").arg(suffix), m.panel);
  column->addWidget(m.caption);
  column->addWidget(m.percent);
  // layout() is the row set in the constructor, so AddMedium works only after that layout exists.
  layout()->addWidget(m.panel);
  return m;
}

void TDiscSpacePanel::ApplyLanguageTexts() {
  dataCd_.caption->setText(Text("27", "26"));
  audioCd_.caption->setText(Text("27", "27"));
  dvd_.caption->setText(Text("27", "28"));
  dvdDl_.caption->setText(Text("27", "29"));
  bluRay_.caption->setText(Text("27", "30"));
  hdDvd_.caption->setText(Text("27", "31"));
  current_.caption->setText(Text("27", "32"));
}

void TDiscSpacePanel::PaintMedium(TMedium& medium, compilation::TPanelColour colour) {
  // Background and text are set together so both stay readable in light and
  // dark themes; grey takes the theme's own colours.
  QPalette palette = this->palette();
  QColor background;
  QColor text;
  switch (colour) {
    case compilation::TPanelColour::Green:
      background = QColor(0x4c, 0xaf, 0x50);
      text = Qt::black;
      break;
    case compilation::TPanelColour::Yellow:
      background = QColor(0xff, 0xd5, 0x4f);
      text = Qt::black;
      break;
    case compilation::TPanelColour::Red:
      background = QColor(0xe5, 0x39, 0x35);
      text = Qt::white;
      break;
    case compilation::TPanelColour::Grey:
      background = palette.color(QPalette::Button);
      text = palette.color(QPalette::ButtonText);
      break;
  }
  // The labels draw their text in WindowText and take the frame's palette, so one setPalette
  // colours the whole medium.
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  medium.panel->setPalette(palette);
  // The colour is also stored on the frame as a dynamic property holding the enum's integer value.
  medium.panel->setProperty("qmkColour", static_cast<int>(colour));
}

void TDiscSpacePanel::Show(const compilation::TCapacityPanel& panel) {
  totalData_->setText(LabelHtml(panel.totalData));
  totalAudio_->setText(LabelHtml(panel.totalAudio));
  totalFiles_->setText(LabelHtml(panel.totalFiles));
  totalDirs_->setText(LabelHtml(panel.totalDirs));
  // "Current" is not in this list: it is never hidden here, and it also gets a font size and a
  // hint.
  const std::pair<TMedium*, const compilation::TMediumPanel*> media[] = {
      {&dataCd_, &panel.dataCd}, {&audioCd_, &panel.audioCd}, {&dvd_, &panel.dvd},
      {&dvdDl_, &panel.dvdDl},   {&bluRay_, &panel.bluRay},   {&hdDvd_, &panel.hdDvd}};
  for (const auto& [medium, state] : media) {
    medium->percent->setText(LabelHtml(state->percentText));
    PaintMedium(*medium, state->colour);
    // A hidden medium takes no space in the row layout.
    medium->panel->setVisible(state->visible);
  }
  current_.percent->setText(LabelHtml(panel.current.percentText));
  QFont font = current_.percent->font();
  // The small font is 80% of the panel's size, e.g. 10 pt becomes 8 pt; otherwise the label is
  // reset to the panel's size.
  font.setPointSizeF(panel.current.smallFont ? this->font().pointSizeF() * 0.8
                                             : this->font().pointSizeF());
  current_.percent->setFont(font);
  PaintMedium(current_, panel.current.colour);
  const QString hint = QString::fromStdString(panel.current.hint);
  // The hint goes on the frame and both labels, so hovering anywhere over "Current" shows it. The
  // accessible description gives it to screen readers as well.
  current_.panel->setToolTip(hint);
  current_.percent->setToolTip(hint);
  current_.caption->setToolTip(hint);
  current_.panel->setAccessibleDescription(hint);
}

}  // namespace qmk::app
