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

  // True while a query runs.
  bool Refreshing() const { return refreshing_; }
  // The drive was held by a job at the last refresh.
  bool ShowedBusy() const { return busy_; }

 public slots:
  void ButtonRefreshInfoClick();

 signals:
  void Refreshed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const TDiscQueryResult& result);

  jobs::TDriveSession& session_;
  TMessageSink message_;
  QLabel* mediumType_;
  QLabel* erasable_;
  QLabel* free_;
  QLabel* used_;
  QLabel* total_;
  QLabel* busyLabel_;
  QPushButton* refresh_;
  bool refreshing_ = false;
  bool busy_ = false;
  bool shownOnce_ = false;
};

}  // namespace qmk::ui
