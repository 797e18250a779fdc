// The progress window: polls the running job's progress snapshot on a timer
// and shows it through the tick model; holds the log copy, the verify, eject
// and shut-down check boxes and the abort button.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

#include "config/settings.h"
#include "jobs/job_host.h"
#include "jobs/job_progress.h"
#include "localization/confirmation.h"
#include "ui/progress_model.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace qmk::ui {

// Where the window reads the job's progress and how it asks the job to stop.
struct TProgressSource {
  std::function<jobs::TJobProgress()> snapshot;
  std::function<void()> requestStop;
};

class TFormProgress : public QWidget {
  Q_OBJECT

 public:
  using TClock = TProgressModel::TClock;

  // `settings` are the program's own (window position, verify and eject
  // defaults); `asker` asks whether to abort.
  TFormProgress(config::TSettings& settings, localization::IWarningAsker& asker, TProgressSource source,
                QWidget* parent = nullptr);

  // Resets the window for `kind`, shows the kind's rows and texts, starts
  // the timer and shows the window.
  void ShowProgress(jobs::TJobKind kind, const jobs::TProgressOptions& options);
  // One log line: outside text is escaped; "hh:mm:ss - " in front when
  // `withTime`; "<br>" after unless `noBreak`.
  void AddLogLine(const QString& text, bool noBreak = false, bool withTime = true);
  // A line that is already HTML (a help link).
  void AddLogHtml(const QString& html);
  jobs::TProgressChoices Choices() const;
  // Closes without asking (the job ended).
  void CloseByProgram();

  // One tick of the timer.
  void Tick();
  // The clock the ticks read (tests give a fake one).
  void SetClock(std::function<TClock::time_point()> clock) { clock_ = std::move(clock); }
  void SetQuickErase(bool quick) { model_.SetQuickErase(quick); }
  void SetImageFile(const QString& path) { model_.SetImageFile(path.toStdString()); }
  const TProgressModel& Model() const { return model_; }
  int TickInterval() const { return timer_->interval(); }
  bool TimerActive() const { return timer_->isActive(); }

 signals:
  // A line for the program's log (it comes back through AddLogLine).
  void LogRequested(const QString& text);
  void StatusTextChanged(const QString& text);
  // The tray icon's job display: -1 shows the plain icon.
  void TrayStateChanged(int number, const QColor& colour);
  void LinkClicked(const QUrl& url);
  // The person confirmed the abort; the job has been asked to stop.
  void AbortConfirmed();
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void ApplyView();
  void PlaceWindow();
  void StorePosition();
  QWidget* Row(const char* name, QWidget* content = nullptr);
  QLabel* NamedLabel(const char* name);

  config::TSettings& settings_;
  localization::IWarningAsker& asker_;
  TProgressSource source_;
  TProgressModel model_;
  std::function<TClock::time_point()> clock_;
  QTimer* timer_;
  bool closingByProgram_ = false;
  bool stopRequested_ = false;
  bool placed_ = false;
  jobs::TJobPhase lastPhase_ = jobs::TJobPhase::kIdle;

  QTextBrowser* log_ = nullptr;
  QLabel *labelProgress_ = nullptr, *labelDriveBuffer_ = nullptr, *labelSoftwareBuffer_ = nullptr;
  QLabel *labelWriteSpeed_ = nullptr, *labelWriteSpeedValue_ = nullptr;
  QLabel *labelElapsed_ = nullptr, *labelElapsedValue_ = nullptr, *labelRemaining_ = nullptr,
         *labelRemainingValue_ = nullptr;
  QLabel *labelMBWritten_ = nullptr, *labelMBWrittenValue_ = nullptr, *labelDataTrack_ = nullptr,
         *labelDataTrackName_ = nullptr, *labelNotice_ = nullptr;
  QProgressBar *gaugeProgress_ = nullptr, *gaugeDriveBuffer_ = nullptr, *gaugeSoftwareBuffer_ = nullptr,
               *gaugeWriteSpeed_ = nullptr;
  QCheckBox *verify_ = nullptr, *eject_ = nullptr, *shutDown_ = nullptr;
  QPushButton* abort_ = nullptr;
  std::map<std::string, QWidget*> rows_;
};

// The text the window shows while an erase that cannot be stopped runs on.
QString EraseCannotStopText();

}  // namespace qmk::ui
