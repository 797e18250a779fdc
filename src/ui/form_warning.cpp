/*
 * Builds the modal confirmation dialog from a TWarningRequest and turns the person's choice into a
 * TWarningAnswer. Each button ends the dialog through done with its TResult code, and done also
 * records the check box. Ask runs the dialog with exec and reads that stored state after the
 * dialog has closed. A button or check box whose caption is empty is created but hidden.
 */
#include "ui/form_warning.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmk::ui {
namespace {

// autoDefault is off so that Enter goes only to the button chosen as default below. An empty
// caption hides the button instead of leaving it out, so the layout code needs no branches.
QPushButton* Button(const char* name, const std::string& caption) {
  auto* button = new QPushButton(QString::fromStdString(caption));
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setVisible(!caption.empty());
  return button;
}

}  // namespace

TFormWarning::TFormWarning(const localization::TWarningRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                          Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("FormWarning"));
  setWindowTitle(QString::fromStdString(request.caption));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  // Questions built by the jobs break their lines with a bare CR.
  QString text = QString::fromStdString(request.message);
  // CRLF is replaced before lone CR, so "a\r\nb" becomes one line break, not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  message_ = new QLabel(text);
  message_->setObjectName(QStringLiteral("LabelMessage"));
  // Plain text, so markup-like characters in a message show exactly as written.
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setMinimumSize(361, 129);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = message_->font();
  bold.setBold(true);
  message_->setFont(bold);
  layout->addWidget(message_, 1);

  dontDisplay_ = new QCheckBox(QString::fromStdString(request.checkBoxCaption));
  dontDisplay_->setObjectName(QStringLiteral("CheckBoxDontDisplay"));
  dontDisplay_->setChecked(request.initialChecked);
  dontDisplay_->setVisible(!request.checkBoxCaption.empty());
  // Set here so that Checked() reports the initial state even before the dialog closes.
  checked_ = request.initialChecked;
  layout->addWidget(dontDisplay_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* yes = Button("ButtonYes", request.yesCaption);
  QPushButton* no = Button("ButtonNo", request.noCaption);
  QPushButton* cancel = Button("ButtonCancel", request.cancelCaption);
  for (QPushButton* button : {yes, no, cancel}) buttons->addWidget(button);
  layout->addLayout(buttons);
  // Enter answers Yes, or No where Yes could cost data; Esc (like the close
  // box) counts as Cancel.
  QPushButton* preferred = request.safeDefault && !request.noCaption.empty() ? no : yes;
  preferred->setDefault(true);
  preferred->setFocus();
  connect(yes, &QPushButton::clicked, this, [this] { done(kYes); });
  connect(no, &QPushButton::clicked, this, [this] { done(kNo); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
  // Fixed at the laid-out size, so the hidden buttons leave no gap and the dialog cannot be
  // resized.
  setFixedSize(sizeHint());
}

void TFormWarning::done(int result) {
  // Every way out stores the check box, the close box included.
  checked_ = dontDisplay_->isChecked();
  QDialog::done(result);
}

localization::TWarningAnswer TFormWarning::Ask(const localization::TWarningRequest& request, QWidget* parent) {
  TFormWarning dialog(request, parent);
  const int result = dialog.exec();
  // Esc and the close box reach done with 0, which is kCancel, so both the first and third fields
  // are false. The third field is true only for No.
  return {result == kYes, dialog.Checked(), result == kNo};
}

}  // namespace qmk::ui
