// The window's side of the drives: every call into the drive session runs on
// one worker thread, in order, and its result comes back to the GUI thread as
// a queued signal. The GUI thread never waits for a drive.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "config/settings.h"
#include "jobs/drive_session.h"

namespace qmk::app {

struct TDriveSetupResult {
  bool ok = false;
  std::vector<jobs::TDriveInfo> drives;
  int selected = -1;
  QString displayName;
  QChar letter;
};

class TDriveController : public QObject {
  Q_OBJECT

 public:
  explicit TDriveController(QObject* parent = nullptr);
  ~TDriveController() override;  // waits for the call in progress

  // The session the jobs borrow (touch it only from a job's worker or here).
  jobs::TDriveSession& Session() { return *session_; }

  void Setup(const config::TSettings& settings, const jobs::TDriveRequest& request);
  void SelectDrive(int index);
  void QueryDisc();
  // The disc for a window (disc information, sessions): asked on the worker
  // under the drive's claim, so a job of this or another program that holds
  // the drive is not disturbed; `busy` is then true and nothing was asked.
  // `done` runs on the GUI thread unless `context` is gone by then.
  void QueryDiscClaimed(QObject* context, std::function<void(bool busy, const jobs::TDiscState& disc)> done);
  void BuildSpeedList(int chosenFactor);
  void Eject();
  void LoadTray();

  // Calls still queued or running.
  int Pending() const { return pending_; }

 signals:
  void LogLine(const QString& text, bool timeStamp);
  void HelpLink(const QString& keyword);
  void SetupFinished(const qmk::app::TDriveSetupResult& result);
  void DriveSelected(bool ok, int index, const QString& displayName, QChar letter);
  void DiscStateReady(const qmk::jobs::TDiscState& state);
  void SpeedListReady(const qmk::jobs::TSpeedList& list);
  void EjectFinished(bool ok);
  void LoadFinished(bool ok);
  void Idle();

 private:
  // Runs `work` on the worker; `deliver` then runs on the GUI thread.
  void Run(std::function<std::function<void()>()> work);

  std::unique_ptr<jobs::TDriveSession> session_;
  QThread thread_;
  QObject* workerContext_;
  int pending_ = 0;
};

// Speeds are shown as factors and kept in 16 bits; a drive that reports
// more than it can do is clamped to its own maximum.
int ClampSpeedFactor(int factor, uint32_t maxWriteKBs, uint8_t mediumType);

}  // namespace qmk::app
