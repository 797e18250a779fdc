// The sessions window: the disc's facts and one row per complete session;
// the chosen session is kept by a TSessionChoice until the next data burn
// imports it or the disc changes.
#pragma once

#include <QObject>
#include <QWidget>

#include "jobs/drive_session.h"
#include "ui/disc_query.h"
#include "ui/disc_windows_common.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qmk::ui {

// The session the next data burn imports (0: none). The main window owns
// one, shows its status text and calls DiscChanged on every media change,
// since a session number means nothing on another disc.
class TSessionChoice : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  int Session() const { return session_; }
  void Choose(int session, const QString& statusText);

 public slots:
  void DiscChanged();

 signals:
  // `statusText` is empty when the choice was forgotten.
  void Changed(int session, const QString& statusText);

 private:
  int session_ = 0;
};

class TFormSessions : public QWidget {
  Q_OBJECT

 public:
  TFormSessions(jobs::TDriveSession& session, TSessionChoice& choice, QWidget* parent = nullptr,
                TMessageSink message = {});
  // Asks the drive through `query` instead of a session of its own.
  TFormSessions(TDiscQuery query, TSessionChoice& choice, QWidget* parent = nullptr, TMessageSink message = {});

  bool Refreshing() const { return facts_.refreshing; }
  bool ShowedBusy() const { return facts_.busy; }

 public slots:
  void ButtonRefreshInfoClick();
  void ButtonImportSessionClick();

 signals:
  void Refreshed();

 private:
  void Show(const TDiscQueryResult& result);

  TDiscQuery query_;
  TSessionChoice& choice_;
  TMessageSink message_;
  TDiscFacts facts_;
  QPushButton* import_;
  QTreeWidget* list_;
};

}  // namespace qmk::ui
