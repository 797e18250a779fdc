// Pieces shared by the disc information and sessions windows: the rows of
// disc facts and the messages they show.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <functional>

namespace qmk::ui {

// Shows a message to the person; windows take one so tests can record them.
using TMessageSink = std::function<void(const QString& text)>;
// A message box that does not block the caller.
void ShowMessageBox(QWidget* parent, const QString& text);

// What the windows show while a job holds the drive: there is no language
// key for it, the drive letter row says it.
extern const char* const kDriveBusyText;

// "???" in the value labels: nothing is known.
constexpr const char* kUnknownValue = "???";

// A caption label and a value label in the next row of `grid`.
QLabel* AddFactRow(QGridLayout* grid, const char* captionName, const QString& caption, const char* valueName,
                   bool bold);

}  // namespace qmk::ui
