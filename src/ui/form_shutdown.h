// The shut-down countdown after a job: ten seconds, then the computer is
// switched off unless the person cancels.
#pragma once

#include <QTimer>
#include <QWidget>

#include "ui/power_off.h"

class QLabel;
class QToolButton;

namespace qmk::ui {

class TFormShutDown : public QWidget {
  Q_OBJECT

 public:
  explicit TFormShutDown(IPowerOff& powerOff, QWidget* parent = nullptr);

  int SecondsLeft() const { return counter_; }
  // One second of the countdown (the timer's tick; tests call it).
  void Tick();
  bool TimerActive() const { return timer_->isActive(); }

 signals:
  // The computer was asked to switch off (whether it did or not): the
  // program closes its main window and ends.
  void CloseMainWindow();
  // Cancelled: the main window comes back.
  void ShowMainWindow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SwitchOff();
  void Cancel();

  IPowerOff& powerOff_;
  QTimer* timer_;
  QLabel* number_;
  int counter_ = 10;
  bool switchedOff_ = false;
};

}  // namespace qmk::ui
