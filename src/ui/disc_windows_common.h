// Pieces shared by the disc information and sessions windows: the rows of
// disc facts and the messages they show.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <functional>

#include "ui/disc_query.h"

class QPushButton;

class QPushButton;

namespace qmk::ui {

// Shows a message to the person; windows take one so tests can record them.
using TMessageSink = std::function<void(const QString& text)>;
// A message box that does not block the caller.
// A "Close" button for `window`; Esc closes the window too.
QPushButton* MakeCloseButton(QWidget* window);

void ShowMessageBox(QWidget* parent, const QString& text);

// What the windows show while a job holds the drive: there is no language
// key for it, the drive letter row says it.
extern const char* const kDriveBusyText;

// "???" in the value labels: nothing is known.
constexpr const char* kUnknownValue = "???";

// Sets a value label's text; screen readers (whose name for the label is its
// object name) read the text as its description.
void SetFactText(QLabel* label, const QString& text);

// A caption label and a value label in the next row of `grid`.
QLabel* AddFactRow(QGridLayout* grid, const char* captionName, const QString& caption, const char* valueName,
                   bool bold);

// The facts both windows show and their refresh: the value labels, the
// busy note and the refresh button, which is off while the drive is asked.
class TDiscFacts {
 public:
  QLabel* mediumType = nullptr;
  QLabel* erasable = nullptr;  // the disc information window only
  QLabel* freeSpace = nullptr;
  QLabel* used = nullptr;
  QLabel* total = nullptr;
  QLabel* busyLabel = nullptr;
  QPushButton* refresh = nullptr;
  bool refreshing = false;
  bool busy = false;

  // The busy note, hidden until a job holds the drive.
  QLabel* MakeBusyLabel();
  // Asks the drive unless a query runs; `done` runs on `window`'s thread
  // once the common part (cursor, button, busy note) is back.
  void Start(const TDiscQuery& query, QWidget* window, std::function<void(const TDiscQueryResult&)> done);
  void ShowUnknown();
  void ShowFigures(const jobs::TDiscState& disc);
};

}  // namespace qmk::ui
