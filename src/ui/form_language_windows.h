// The language windows: the list of the first start, the editor of a
// language file and the submission of a translation.
#pragma once

#include <QDialog>
#include <QWidget>

#include "localization/builtin_install.h"
#include "localization/language_tables.h"
#include "localization/language_tools.h"
#include "ui/disc_windows_common.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace qmk::ui {

// A Yes/No question shown modally unless a test answers it.
localization::TAskYesNo DefaultYesNo(QWidget* parent);

// First start: the built-in languages; closing installs them and selects
// the chosen one.
class TFormSelectLanguage : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSelectLanguage(localization::TLanguageTables& tables, QWidget* parent = nullptr);
  QString SelectedLanguage() const;
  // The outcome of the installation after closing.
  const localization::TInstallResult& Result() const { return result_; }

 public slots:
  void done(int result) override;

 private:
  localization::TLanguageTables& tables_;
  QListWidget* list_;
  localization::TInstallResult result_;
  bool finished_ = false;
};

// The plain text editor of one language file; closing asks whether to save.
class TFormEditLanguage : public QWidget {
  Q_OBJECT

 public:
  TFormEditLanguage(localization::TLanguageTables& tables, const QString& name, const QString& text,
                    localization::TAskYesNo ask, QWidget* parent = nullptr);
  QPlainTextEdit* Memo() const { return memo_; }

 signals:
  // After a save that made the language current.
  void Saved(const QString& name);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  localization::TLanguageTables& tables_;
  QString name_;
  localization::TAskYesNo ask_;
  QPlainTextEdit* memo_;
  bool asked_ = false;
};

// The submission form of a translation.
class TFormSendLanguage : public QDialog {
  Q_OBJECT

 public:
  TFormSendLanguage(localization::TLanguageTables& tables, const QString& languageName,
                    QWidget* parent = nullptr, TMessageSink message = {});
  // True once the mail was handed to the mail client.
  bool Sent() const { return sent_; }

 public slots:
  void ButtonSendClick();

 private:
  localization::TLanguageTables& tables_;
  TMessageSink message_;
  QLineEdit* languageName_;
  QPlainTextEdit* note_;
  QLineEdit* name_;
  QCheckBox* authorizeName_;
  QLineEdit* eMail_;
  QCheckBox* authorizeEMail_;
  QLineEdit* web_;
  QCheckBox* authorizeWeb_;
  QPlainTextEdit* message_phaseOut_;
  bool sent_ = false;
};

}  // namespace qmk::ui
