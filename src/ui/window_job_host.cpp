/*
 * Carries a job's host calls from its worker thread to the GUI thread: Post queues calls that need
 * no answer, and OnGuiThread queues work and blocks the worker until the GUI thread has a result.
 * Every waiting call is registered in pending_, so the destructor can end all waits with their
 * fallback before joining the worker. One progress window is created on the first ProgressOpen and
 * reused until it closes. The runner's completion callback posts Finished, which closes the
 * window, releases the desktop session, may send a notification and emits JobFinished.
 */
#include "ui/window_job_host.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "localization/language_text.h"
#include "ui/form_warning.h"

namespace qmk::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Only these job kinds take the desktop's suspend lock; they, plus verify, also earn an end-of-job
// notification.
bool Writes(jobs::TJobKind kind) {
  return kind == jobs::TJobKind::kWriteData || kind == jobs::TJobKind::kBurnImage ||
         kind == jobs::TJobKind::kWriteAudio || kind == jobs::TJobKind::kErase;
}

}  // namespace

// Completion record for one waiting call; done set by either the GUI-thread work or the
// destructor, whichever comes first.
struct TWindowJobHost::TPending {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void Finish() {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
    cv.notify_all();
  }
};

TWindowJobHost::TWindowJobHost(config::TSettings& settings, TWindowJobHostOptions options, QObject* parent)
    : QObject(parent), settings_(settings), options_(std::move(options)), timerShowShutdown_(new QTimer(this)) {
  timerShowShutdown_->setObjectName(QStringLiteral("TimerShowShutdown"));
  timerShowShutdown_->setSingleShot(true);
  timerShowShutdown_->setInterval(300);
  connect(timerShowShutdown_, &QTimer::timeout, this, &TWindowJobHost::ShutDownRequested);
  // Registered so the result can be carried through queued signal connections.
  qRegisterMetaType<qmk::jobs::TJobResult>("qmk::jobs::TJobResult");
  // Without a supplied session the host owns a D-Bus one; from here on options_.desktop is never
  // null.
  if (!options_.desktop) {
    ownDesktop_ = std::make_unique<TDBusDesktopSession>();
    options_.desktop = ownDesktop_.get();
  }
}

TWindowJobHost::~TWindowJobHost() {
  {
    // Every question still waiting is answered No from here on.
    std::lock_guard<std::mutex> guard(pendingMutex_);
    // Answering the waits before joining the worker is needed: a worker blocked in OnGuiThread
    // needs this thread to run its work, so Wait would otherwise never return.
    closing_ = true;
    for (const auto& pending : pending_) pending->Finish();
  }
  runner_.RequestStop();
  runner_.Wait();
  if (form_) delete form_.data();
  options_.desktop->Release();
}

localization::IWarningAsker& TWindowJobHost::Asker() {
  if (options_.asker) return *options_.asker;
  // Created lazily on first use and kept for the host's lifetime.
  if (!ownAsker_) ownAsker_ = std::make_unique<TFormWarningAsker>();
  return *ownAsker_;
}

template <typename T>
T TWindowJobHost::OnGuiThread(std::function<T()> work, T fallback) {
  // On the GUI thread itself the work runs directly; queuing it and waiting would deadlock.
  if (QThread::currentThread() == thread()) return work();
  auto pending = std::make_shared<TPending>();
  auto value = std::make_shared<T>(fallback);
  {
    std::lock_guard<std::mutex> guard(pendingMutex_);
    // Once closing, no new wait is registered, so nothing can wait past the destructor.
    if (closing_) return fallback;
    pending_.push_back(pending);
  }
  QMetaObject::invokeMethod(
      this,
      [pending, value, work = std::move(work)] {
        {
          std::lock_guard<std::mutex> guard(pending->mutex);
          // A call already finished by the destructor is not run at all, so no question appears
          // after the host started closing.
          if (pending->done) return;
        }
        T answer = work();
        std::lock_guard<std::mutex> guard(pending->mutex);
        // The answer is stored only if the destructor did not answer first; value is shared so
        // this lambda may outlive the waiting call.
        if (!pending->done) *value = answer;
        pending->done = true;
        pending->cv.notify_all();
      },
      Qt::QueuedConnection);
  T answer;
  {
    std::unique_lock<std::mutex> guard(pending->mutex);
    pending->cv.wait(guard, [&] { return pending->done; });
    answer = *value;
  }
  std::lock_guard<std::mutex> guard(pendingMutex_);
  // Deregistered only after the wait, so the destructor can still finish it until then.
  pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  return answer;
}

void TWindowJobHost::Post(std::function<void()> work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool TWindowJobHost::Start(std::unique_ptr<jobs::TJob> job, const TJobDisplay& display) {
  if (!job || runner_.Running()) return false;
  display_ = display;
  kindsShown_.clear();
  lastStatus_.clear();
  // The completion callback may run on the worker, so Finished is posted to the GUI thread.
  return runner_.Start(std::move(job), *this, settings_, [this](const jobs::TJobResult& result) {
    Post([this, result] { Finished(result); });
  });
}

void TWindowJobHost::Finished(const jobs::TJobResult& result) {
  // A job that forgot to close its window must not leave it ticking.
  if (form_) form_->CloseByProgram();
  options_.desktop->Release();
  const bool notable = std::any_of(kindsShown_.begin(), kindsShown_.end(), [](jobs::TJobKind kind) {
    return Writes(kind) || kind == jobs::TJobKind::kVerify;
  });
  // A notification only when a write or verify progress window was shown and the job was not
  // aborted; the body is the last status text, else the error text of a failed job.
  if (notable && !result.aborted) {
    QString body = lastStatus_;
    if (body.isEmpty()) body = result.success ? QString() : Q(result.errorText);
    options_.desktop->Notify(Q(localization::GetLanguageText("0", "0")), body);
  }
  emit JobFinished(result);
  // The single-shot timer emits ShutDownRequested 300 ms later.
  if (result.shutDown) timerShowShutdown_->start();
}

void TWindowJobHost::MirrorLogLine(const QString& text, bool noBreak, bool withTime) {
  if (form_) form_->AddLogLine(text, noBreak, withTime);
}

void TWindowJobHost::MirrorLogHtml(const QString& html) {
  if (form_) form_->AddLogHtml(html);
}

localization::TWarningAnswer TWindowJobHost::ShowWarning(const localization::TWarningRequest& request) {
  const localization::TWarningAnswer answer = OnGuiThread<localization::TWarningAnswer>(
      [this, request] { return Asker().ShowWarning(request); }, {false, request.initialChecked});
  // A job that a question stopped says so in the log: which question, and
  // that it was not answered Yes.
  if (!answer.yes) {
    std::string question = request.message.substr(0, request.message.find_first_of("\r\n"));
    if (question.empty()) question = request.caption;
    // Cancel is logged only when neither Yes nor No was chosen and the question offered a cancel
    // caption; otherwise the No caption.
    const bool cancel = !answer.no && !request.cancelCaption.empty();
    // Example: message "Erase disc?" followed by a newline and details, answered No, logs "Erase
    // disc? - " plus the No caption.
    LogLine(question + " - " + (cancel ? request.cancelCaption : request.noCaption));
  }
  return answer;
}

void TWindowJobHost::LogLine(const std::string& text, bool timeStamp) {
  Post([this, line = Q(text), timeStamp] { emit LogLineRequested(line, timeStamp); });
}

void TWindowJobHost::LogHelpLink(const std::string& keyword, jobs::THelpCategory category) {
  Post([this, word = Q(keyword), category] { emit HelpLinkRequested(word, static_cast<int>(category)); });
}

void TWindowJobHost::ShowMessage(const std::string& text) {
  Post([this, message = Q(text)] { emit MessageRequested(message); });
}

bool TWindowJobHost::AskYesNo(const std::string& text) {
  return OnGuiThread<bool>(
      [this, text] {
        localization::TWarningRequest request;
        // The caption follows the progress window's title when one is open.
        request.caption = form_ ? form_->windowTitle().toStdString() : localization::GetLanguageText("0", "0");
        request.message = text;
        request.yesCaption = localization::GetLanguageText("17", "0");
        request.noCaption = localization::GetLanguageText("17", "1");
        return Asker().ShowWarning(request).yes;
      },
      false);
}

void TWindowJobHost::SetStatusText(const std::string& text) {
  Post([this, status = Q(text)] {
    // Kept for the end-of-job notification in Finished.
    lastStatus_ = status;
    emit StatusTextChanged(status);
  });
}

void TWindowJobHost::ProgressOpen(jobs::TJobKind kind, const jobs::TProgressOptions& options) {
  Post([this, kind, options] {
    // Recorded per phase so Finished can tell whether a write or verify was shown.
    kindsShown_.push_back(kind);
    // The lock is taken once for the first writing phase and released in Finished.
    if (Writes(kind) && !options_.desktop->Inhibiting())
      options_.desktop->Inhibit(Q(LayoutFor(kind).caption));
    const bool opened = !form_;
    if (!form_) {
      // The window pulls progress from the runner's snapshot and stops the job through the runner.
      TProgressSource source{[this] { return runner_.Snapshot(); }, [this] { runner_.RequestStop(); }};
      form_ = new TFormProgress(settings_, Asker(), std::move(source));
      if (options_.clock) form_->SetClock(options_.clock);
      TFormProgress* form = form_.data();
      connect(form, &TFormProgress::LogRequested, this, [this](const QString& text) { emit LogLineRequested(text, true); });
      connect(form, &TFormProgress::StatusTextChanged, this, &TWindowJobHost::StatusTextChanged);
      connect(form, &TFormProgress::TrayStateChanged, this, &TWindowJobHost::TrayStateChanged);
      connect(form, &TFormProgress::LinkClicked, this, &TWindowJobHost::LinkClicked);
      connect(form, &TFormProgress::Closed, this, [this, form] {
        // From here on nothing reaches the window: the pointer is cleared
        // before it is destroyed.
        if (form_ == form) form_ = nullptr;
        form->deleteLater();
        // The tray is reset to number -1 with an invalid colour.
        emit TrayStateChanged(-1, QColor());
        emit ProgressWindowClosed();
      });
    }
    form_->SetQuickErase(settings_.Bool("1.12"));
    form_->SetImageFile(display_.imageFile);
    form_->ShowProgress(kind, options);
    // Emitted only when the window was created by this call, not for later phases reusing it.
    if (opened) emit ProgressWindowOpened();
  });
}

jobs::TProgressChoices TWindowJobHost::ProgressChoices() {
  return OnGuiThread<jobs::TProgressChoices>(
      [this] { return form_ ? form_->Choices() : jobs::TProgressChoices{}; }, {});
}

void TWindowJobHost::ProgressClose() {
  Post([this] {
    if (form_) form_->CloseByProgram();
  });
}

}  // namespace qmk::ui
