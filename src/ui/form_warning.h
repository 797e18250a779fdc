// The program's confirmation box: caption, message, Yes, No and Cancel, and
// a "don't display this message again" check box. Created afresh for every
// question.
#pragma once

#include <QDialog>

#include "localization/confirmation.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qmk::ui {

class TFormWarning : public QDialog {
  Q_OBJECT

 public:
  enum TResult { kCancel = 0, kYes = 1, kNo = 2 };

  // A button or the check box whose caption is empty is not shown.
  explicit TFormWarning(const localization::TWarningRequest& request, QWidget* parent = nullptr);

  // The check box as stored by the last button or close.
  bool Checked() const { return checked_; }
  // Shows the dialog modally and returns the answer.
  static localization::TWarningAnswer Ask(const localization::TWarningRequest& request, QWidget* parent = nullptr);

 protected:
  void done(int result) override;

 private:
  QLabel* message_;
  QCheckBox* dontDisplay_;
  bool checked_ = false;
};

// The windows' warning asker: every question opens a TFormWarning.
class TFormWarningAsker : public localization::IWarningAsker {
 public:
  explicit TFormWarningAsker(QWidget* parent = nullptr) : parent_(parent) {}
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override {
    return TFormWarning::Ask(request, parent_);
  }

 private:
  QWidget* parent_;
};

}  // namespace qmk::ui
