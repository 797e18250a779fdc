// The disc information window: medium, erasable, free, used and total space
// of the disc in the selected drive.
#pragma once

#include <QWidget>

#include "jobs/drive_session.h"
#include "ui/disc_query.h"
#include "ui/disc_windows_common.h"

class QLabel;
class QPushButton;

namespace qmk::ui {

class TFormDiscInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TFormDiscInfo(jobs::TDriveSession& session, QWidget* parent = nullptr, TMessageSink message = {});
  // Asks the drive through `query` instead of a session of its own.
  explicit TFormDiscInfo(TDiscQuery query, QWidget* parent = nullptr, TMessageSink message = {});

  // True while a query runs.
  bool Refreshing() const { return facts_.refreshing; }
  // The drive was held by a job at the last refresh.
  bool ShowedBusy() const { return facts_.busy; }

 public slots:
  void ButtonRefreshInfoClick();

 signals:
  void Refreshed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const TDiscQueryResult& result);

  TDiscQuery query_;
  TMessageSink message_;
  TDiscFacts facts_;
  bool shownOnce_ = false;
};

}  // namespace qmk::ui
