/*
 * Runs every drive-session call on one worker thread and hands its result back to the controller's
 * thread as a queued signal. Each public method wraps its session calls in Run. Run's work
 * function runs on the worker context and returns a deliver closure, which Run queues back to this
 * object, where it emits the result. Log and help texts produced during a call are posted back
 * separately before work returns, so they arrive ahead of that call's result signal. pending_
 * counts calls queued or running, and Idle is emitted each time it falls back to zero.
 */
#include "app/drive_controller.h"

#include <QMetaObject>
#include <algorithm>

namespace qmk::app {

TDriveController::TDriveController(QObject* parent)
    : QObject(parent), session_(std::make_unique<jobs::TDriveSession>()), workerContext_(new QObject) {
  // Registering these types lets them be copied as arguments of queued signals between the worker
  // and the controller's thread.
  qRegisterMetaType<qmk::app::TDriveSetupResult>();
  qRegisterMetaType<qmk::jobs::TDiscState>();
  qRegisterMetaType<qmk::jobs::TSpeedList>();
  thread_.setObjectName(QStringLiteral("drive worker"));
  // Only workerContext_ moves to the worker thread; the controller stays on its own thread, so
  // lambdas invoked on workerContext_ run on the worker and lambdas invoked on this run here.
  workerContext_->moveToThread(&thread_);
  // workerContext_ has no parent, so it is deleted through the thread's finished signal rather
  // than by an owner.
  connect(&thread_, &QThread::finished, workerContext_, &QObject::deleteLater);
  thread_.start();
}

TDriveController::~TDriveController() {
  thread_.quit();
  // wait blocks until the worker has ended, so a call still using session_ finishes before
  // session_ is destroyed with the members.
  thread_.wait();
}

void TDriveController::Run(std::function<std::function<void()>()> work) {
  // pending_ is raised here and lowered in the deliver step, both on the controller's thread, so
  // it needs no lock.
  ++pending_;
  QMetaObject::invokeMethod(
      workerContext_,
      [this, work = std::move(work)] {
        // work runs on the worker; the closure it returns is moved back to this object's thread
        // and may be empty.
        std::function<void()> deliver = work();
        QMetaObject::invokeMethod(
            this,
            [this, deliver = std::move(deliver)] {
              // The count drops before deliver runs, so slots of the last result already see
              // Pending() as zero; Idle follows them.
              --pending_;
              if (deliver) deliver();
              if (pending_ == 0) emit Idle();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void TDriveController::Setup(const config::TSettings& settings, const jobs::TDriveRequest& request) {
  Run([this, settings, request] {
    // The session calls log and help on the worker; each posts its text back so LogLine, with
    // timeStamp true, and HelpLink are emitted on the controller's thread.
    auto log = [this](const std::string& text) {
      QMetaObject::invokeMethod(
          this, [this, t = QString::fromStdString(text)] { emit LogLine(t, true); },
          Qt::QueuedConnection);
    };
    auto help = [this](const std::string& keyword) {
      QMetaObject::invokeMethod(
          this, [this, k = QString::fromStdString(keyword)] { emit HelpLink(k); },
          Qt::QueuedConnection);
    };
    TDriveSetupResult result;
    result.ok = session_->Setup(settings, request, log, help);
    // The drive list and selection are read even when Setup failed; displayName and letter stay
    // empty without a drive.
    result.drives = session_->Drives();
    result.selected = session_->SelectedIndex();
    if (session_->HasDrive()) {
      result.displayName = QString::fromStdString(session_->DisplayName());
      result.letter = QChar(session_->Letter());
    }
    return std::function<void()>([this, result] { emit SetupFinished(result); });
  });
}

void TDriveController::SelectDrive(int index) {
  Run([this, index] {
    const bool ok = session_->SelectDrive(index);
    const int selected = session_->SelectedIndex();
    // Without a drive the name is an empty QString and the letter a null QChar.
    const QString name = session_->HasDrive() ? QString::fromStdString(session_->DisplayName()) : QString();
    const QChar letter = session_->HasDrive() ? QChar(session_->Letter()) : QChar();
    return std::function<void()>(
        [this, ok, selected, name, letter] { emit DriveSelected(ok, selected, name, letter); });
  });
}

void TDriveController::QueryDisc() {
  Run([this] {
    jobs::TDiscState state;
    // Without a drive the default-constructed state is delivered.
    if (session_->HasDrive()) state = session_->QueryDisc();
    return std::function<void()>([this, state] { emit DiscStateReady(state); });
  });
}

void TDriveController::QueryDiscClaimed(QObject* context,
                                        std::function<void(bool busy, const jobs::TDiscState& disc)> done) {
  // The QPointer lets the deliver step check whether context was destroyed while the call waited;
  // done is then dropped without being called.
  Run([this, guard = QPointer<QObject>(context), done = std::move(done)] {
    bool busy = true;
    jobs::TDiscState state;
    // The claim exists only for this block; when TryClaim fails, busy stays true and state stays
    // default-constructed.
    if (auto claim = session_->TryClaim()) {
      busy = false;
      if (session_->HasDrive()) state = session_->QueryDisc();
    }
    // The deliver step does not capture this; whether done runs depends only on the guard.
    return std::function<void()>([guard, done, busy, state] {
      if (guard) done(busy, state);
    });
  });
}

void TDriveController::BuildSpeedList(int chosenFactor) {
  Run([this, chosenFactor] {
    auto log = [this](const std::string& text) {
      QMetaObject::invokeMethod(
          this, [this, t = QString::fromStdString(text)] { emit LogLine(t, true); },
          Qt::QueuedConnection);
    };
    jobs::TSpeedList list;
    if (session_->HasDrive()) list = session_->BuildSpeedList(chosenFactor, log);
    return std::function<void()>([this, list] { emit SpeedListReady(list); });
  });
}

void TDriveController::Eject() {
  Run([this] {
    // Without a drive the session is not called and the result is false.
    const bool ok = session_->HasDrive() && session_->Eject();
    return std::function<void()>([this, ok] { emit EjectFinished(ok); });
  });
}

void TDriveController::LoadTray() {
  Run([this] {
    const bool ok = session_->HasDrive() && session_->LoadTray();
    return std::function<void()>([this, ok] { emit LoadFinished(ok); });
  });
}

int ClampSpeedFactor(int factor, uint32_t maxWriteKBs, uint8_t mediumType) {
  // Zero or negative factors give 0.
  if (factor <= 0) return 0;
  // A maxWriteKBs of zero counts as no reported maximum, leaving only the 16-bit limit.
  const int maxFactor = maxWriteKBs > 0 ? jobs::SpeedFactor(maxWriteKBs, mediumType) : 0xFFFF;
  // The drive's maximum is raised to at least 1, so factor 1 always remains; for example factor 8
  // with a maximum converting to 4 gives min(8, 4, 65535) = 4.
  return std::min({factor, std::max(maxFactor, 1), 0xFFFF});
}

}  // namespace qmk::app
