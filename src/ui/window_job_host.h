// The windows as the host of a job. The job calls in on its worker thread;
// every call is carried to the GUI thread. Questions and the check boxes'
// state are waited for; a wait ends with "No" (all off) when the host goes
// away, so a job never hangs on a window that is gone. The one progress
// window is created and closed here, and the job's end is delivered on the
// GUI thread.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "config/settings.h"
#include "jobs/job.h"
#include "jobs/job_runner.h"
#include "ui/desktop_session.h"
#include "ui/form_progress.h"

class QUrl;

namespace qmk::ui {

struct TWindowJobHostOptions {
  // Asks the confirmations; null: a TFormWarning for each question.
  localization::IWarningAsker* asker = nullptr;
  // Notifications and the suspend lock; null: the desktop's, over D-Bus.
  IDesktopSession* desktop = nullptr;
  // The clock of the progress window's ticks (tests give a fake one).
  std::function<TFormProgress::TClock::time_point()> clock;
};

// What the progress window shows that the job's snapshot does not carry.
struct TJobDisplay {
  QString imageFile;  // the ISO image file being burned
};

class TWindowJobHost : public QObject, public jobs::IJobHost {
  Q_OBJECT

 public:
  // `settings` are the program's (GUI thread only); each job gets a copy.
  TWindowJobHost(config::TSettings& settings, TWindowJobHostOptions options = {}, QObject* parent = nullptr);
  ~TWindowJobHost() override;

  // Starts `job` on its worker. False while another job runs.
  bool Start(std::unique_ptr<jobs::TJob> job, const TJobDisplay& display = {});
  bool Running() const { return runner_.Running(); }
  void RequestStop() { runner_.RequestStop(); }
  jobs::TJobProgress Snapshot() const { return runner_.Snapshot(); }
  // The open progress window, or null.
  TFormProgress* ProgressWindow() const { return form_.data(); }

  // The main log's lines, mirrored into the progress window while it is open.
  void MirrorLogLine(const QString& text, bool noBreak, bool withTime);
  void MirrorLogHtml(const QString& html);

  // jobs::IJobHost, called on the job's worker.
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override;
  void LogLine(const std::string& text, bool timeStamp = true) override;
  void LogHelpLink(const std::string& keyword, jobs::THelpCategory category) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void ProgressOpen(jobs::TJobKind kind, const jobs::TProgressOptions& options) override;
  jobs::TProgressChoices ProgressChoices() override;
  void ProgressClose() override;

 signals:
  // For the main log (which mirrors it back through MirrorLogLine).
  void LogLineRequested(const QString& text, bool timeStamp);
  void HelpLinkRequested(const QString& keyword, int category);
  void MessageRequested(const QString& text);
  void StatusTextChanged(const QString& text);
  void TrayStateChanged(int number, const QColor& colour);
  void LinkClicked(const QUrl& url);
  // The main window hides while the progress window is open and comes back
  // when it closes.
  void ProgressWindowOpened();
  void ProgressWindowClosed();
  // The job ended; its result (changed settings, shut-down) is the main
  // window's to take over.
  void JobFinished(const qmk::jobs::TJobResult& result);
  // 300 ms after a job that ended with the shut-down box ticked: time for
  // the shut-down countdown.
  void ShutDownRequested();

 private:
  struct TPending;
  // Runs `work` on the GUI thread and waits for it; `fallback` when the host
  // goes away first.
  template <typename T>
  T OnGuiThread(std::function<T()> work, T fallback);
  void Post(std::function<void()> work);
  void Finished(const jobs::TJobResult& result);
  localization::IWarningAsker& Asker();

  config::TSettings& settings_;
  TWindowJobHostOptions options_;
  std::unique_ptr<localization::IWarningAsker> ownAsker_;
  std::unique_ptr<IDesktopSession> ownDesktop_;
  QPointer<TFormProgress> form_;
  QTimer* timerShowShutdown_;
  TJobDisplay display_;
  std::vector<jobs::TJobKind> kindsShown_;
  QString lastStatus_;

  std::mutex pendingMutex_;
  bool closing_ = false;
  std::vector<std::shared_ptr<TPending>> pending_;
  // Last: its destructor waits for the worker, which may still call in.
  jobs::TJobRunner runner_;
};

}  // namespace qmk::ui
