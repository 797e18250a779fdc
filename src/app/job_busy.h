// One guard for "a job holds the drive". Jobs hold a token for their whole
// run; while any token lives, the window defers what would touch the drive
// (disc change handling, eject and load, the speed list, the tray's job
// commands) and queues handed-over command lines. When the last token goes,
// Idle() runs what was deferred.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace qmk::app {

class TJobBusy : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  class TToken {
   public:
    ~TToken();
    TToken(const TToken&) = delete;
    TToken& operator=(const TToken&) = delete;

   private:
    friend class TJobBusy;
    explicit TToken(TJobBusy* owner) : owner_(owner) {}
    QPointer<TJobBusy> owner_;
  };

  // Marks a job as running until the token is destroyed. `question` is asked
  // before the window closes during the job; `abort` asks the job to stop.
  std::unique_ptr<TToken> Hold(QString question = {}, std::function<void()> abort = {});
  bool Busy() const { return holders_ > 0; }
  // The question and the stop request of the most recent running job.
  QString AbortQuestion() const { return question_; }
  void AbortAll();

  // Runs `work` now when idle, else once the last job ended. Deferred work
  // with the same `key` (non-empty) runs only once.
  void RunWhenIdle(std::function<void()> work, const QString& key = {});

 signals:
  void BusyChanged(bool busy);

 private:
  void Release();
  int holders_ = 0;
  QString question_;
  std::vector<std::function<void()>> aborts_;
  std::vector<std::pair<QString, std::function<void()>>> deferred_;
};

}  // namespace qmk::app
