/*
 * Builds the three language windows on top of the localization helpers. The first-start list shows
 * the built-in languages, and however it is closed it installs them once and keeps the outcome for
 * Result(). The editor holds one language file as plain text and asks once on close whether to
 * save it, emitting Saved only when the save succeeds. The submission form gathers the
 * translator's details and checks them first; only a passing check hands them to
 * SendLanguageSubmission, which decides Sent().
 */
#include "ui/form_language_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/builtin_install.h"
#include "localization/language_submission.h"

namespace qmk::ui {
namespace {

// Every text these windows take from the tables comes from section "3".
QString Text(const localization::TLanguageTables& tables, const char* key) {
  return QString::fromStdString(tables.GetLanguageText("3", key));
}

// Sets the object name and hands the same pointer back, so a widget can be made and named inside
// an initializer or an assignment.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// Captures only the pointer; when it is null the question box gets an empty title.
localization::TAskYesNo DefaultYesNo(QWidget* parent) {
  return [parent](const std::string& question) {
    return QMessageBox::question(parent, parent ? parent->windowTitle() : QString(),
                                 QString::fromStdString(question)) == QMessageBox::Yes;
  };
}

TFormSelectLanguage::TFormSelectLanguage(localization::TLanguageTables& tables, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowCloseButtonHint),
      tables_(tables),
      list_(Named(new QListWidget, "ListBox")) {
  setObjectName(QStringLiteral("FormSelectLanguage"));
  // Fixed texts: nobody has chosen a language yet.
  setWindowTitle(QStringLiteral("Select your Language"));
  list_->setAccessibleName(windowTitle());
  const localization::TLanguageList languages = localization::BuiltinLanguageList();
  for (const std::string& name : languages.names) list_->addItem(QString::fromStdString(name));
  // A negative index means no built-in language is preselected, and the list then starts with no
  // current row.
  if (languages.selected >= 0) list_->setCurrentRow(languages.selected);
  auto* ok = Named(new QPushButton(QStringLiteral("OK")), "ButtonOK");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // A double click accepts just as OK does, so both paths end in done().
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(280, 320);
}

QString TFormSelectLanguage::SelectedLanguage() const {
  QListWidgetItem* item = list_->currentItem();
  // With no current row the result falls back to the English name, so FinishFirstStartSelection
  // always gets a language.
  return item ? item->text() : QString::fromLatin1(localization::kEnglishLanguageName);
}

// accept, reject and the close button all reach done(); finished_ keeps the installation from
// running a second time if done() is entered again.
void TFormSelectLanguage::done(int result) {
  // Closing in any way installs the languages and takes the chosen one.
  if (!finished_) {
    finished_ = true;
    result_ = localization::FinishFirstStartSelection(tables_, SelectedLanguage().toStdString());
  }
  QDialog::done(result);
}

TFormEditLanguage::TFormEditLanguage(localization::TLanguageTables& tables, const QString& name,
                                     const QString& text, localization::TAskYesNo ask, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tables_(tables),
      name_(name.toUpper()),
      ask_(ask ? std::move(ask) : DefaultYesNo(this)),
      memo_(Named(new QPlainTextEdit, "Memo")) {
  setObjectName(QStringLiteral("FormEditLanguage"));
  // The editor deletes itself after closing, so nothing may keep its pointer past Saved or the
  // close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(localization::LanguageEditorCaption(tables_, name_.toStdString())));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setPlainText(text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo_);
  resize(800, 600);
}

void TFormEditLanguage::closeEvent(QCloseEvent* event) {
  // asked_ makes the question appear on the first close only. The close is accepted whatever the
  // answer and whether or not the save succeeds.
  if (!asked_) {
    asked_ = true;
    const std::string name = name_.toStdString();
    if (ask_(localization::LanguageEditorSaveQuestion(tables_, name)) &&
        localization::SaveEditedLanguage(tables_, name, memo_->toPlainText().toStdString())) {
      emit Saved(name_);
    }
  }
  event->accept();
}

TFormSendLanguage::TFormSendLanguage(localization::TLanguageTables& tables, const QString& languageName,
                                     QWidget* parent, TMessageSink message)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), tables_(tables), message_(std::move(message)) {
  setObjectName(QStringLiteral("FormSendLanguage"));
  setWindowTitle(Text(tables_, "22"));
  // Without an injected sink, problems are shown in an information box titled like this dialog.
  if (!message_) message_ = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  languageName_ = Named(new QLineEdit(languageName), "EditLanguageName");
  // The language name is shown for reference and cannot be edited here.
  languageName_->setEnabled(false);
  note_ = Named(new QPlainTextEdit, "MemoNote");
  name_ = Named(new QLineEdit, "EditName");
  authorizeName_ = Named(new QCheckBox(Text(tables_, "19")), "CheckBoxAuthorizeName");
  eMail_ = Named(new QLineEdit, "EditEMail");
  authorizeEMail_ = Named(new QCheckBox(Text(tables_, "20")), "CheckBoxAuthorizeEMail");
  web_ = Named(new QLineEdit, "EditWEB");
  authorizeWeb_ = Named(new QCheckBox(Text(tables_, "21")), "CheckBoxAuthorizeWEB");
  message_phaseOut_ = Named(new QPlainTextEdit, "MemoMessagePhaseOut");
  // All three permission boxes start checked.
  for (QCheckBox* box : {authorizeName_, authorizeEMail_, authorizeWeb_}) box->setChecked(true);
  for (QPlainTextEdit* memo : {note_, message_phaseOut_}) memo->setFixedHeight(80);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->addRow(Text(tables_, "23"), languageName_);
  form->addRow(Text(tables_, "24"), note_);
  form->addRow(Text(tables_, "25"), name_);
  form->addRow(QString(), authorizeName_);
  form->addRow(Text(tables_, "26"), eMail_);
  form->addRow(QString(), authorizeEMail_);
  form->addRow(Text(tables_, "27"), web_);
  form->addRow(QString(), authorizeWeb_);
  form->addRow(Text(tables_, "28"), message_phaseOut_);
  auto* send = Named(new QPushButton(Text(tables_, "29")), "ButtonSend");
  send->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(send, 0, Qt::AlignRight);
  connect(send, &QPushButton::clicked, this, &TFormSendLanguage::ButtonSendClick);
  setMinimumWidth(520);
}

void TFormSendLanguage::ButtonSendClick() {
  localization::TLanguageSubmission submission;
  // Only the language name is trimmed; every other field goes to the check as typed.
  submission.languageName = languageName_->text().trimmed().toStdString();
  submission.note = note_->toPlainText().toStdString();
  submission.name = name_->text().toStdString();
  submission.authorizeName = authorizeName_->isChecked();
  submission.eMail = eMail_->text().toStdString();
  submission.authorizeEMail = authorizeEMail_->isChecked();
  submission.web = web_->text().toStdString();
  submission.authorizeWeb = authorizeWeb_->isChecked();
  submission.message = message_phaseOut_->toPlainText().toStdString();
  const localization::TSubmissionProblem problem = localization::CheckSubmission(submission);
  // On a failed check the dialog stays open, except for a missing language name, which rejects it.
  // An invalid e-mail or name moves the focus to that field.
  if (problem != localization::TSubmissionProblem::kNone) {
    message_(Text(tables_, localization::SubmissionProblemKey(problem)));
    if (problem == localization::TSubmissionProblem::kNoLanguageName) reject();
    if (problem == localization::TSubmissionProblem::kInvalidEMail) eMail_->setFocus();
    if (problem == localization::TSubmissionProblem::kInvalidName) name_->setFocus();
    return;
  }
  // accept() follows whether or not the hand-over succeeded; callers tell the two apart through
  // Sent().
  sent_ = localization::SendLanguageSubmission(tables_.LanguagesFolder(), submission);
  accept();
}

}  // namespace qmk::ui
