// What screen readers say for controls that show no text of their own (a
// list or tree without a caption, an icon-only button), and the few other
// texts the language files carry none for. The program keeps them here in
// each shipped language (English for any other language).
#pragma once

#include <QString>

class QWidget;
class QToolBar;

namespace qmk::ui {

enum class TSpokenName {
  kCompilation,    // the main tree of files and tracks
  kLog,            // the main window's log
  kFolderTree,     // a tree of folders
  kFolderContents, // the files and folders of one folder
  kLocation,       // the edit with the folder path
  kMoreTools,      // a tool bar's overflow button
  kClose,          // an icon that closes a window
  kSettingsPages,  // the list of settings pages
  kLanguages,      // the list of languages
  kProgressLog,    // the progress window's log
  kHelp,           // a help icon
  kProgress,       // the bar of a job's progress
};

QString SpokenName(TSpokenName name);

// Texts the program shows that the language files lack, kept the same way.
enum class TProgramText {
  kSaveChanges,  // the question before a changed compilation is discarded
  kSave,
  kDiscard,
  kCancel,
  kSaved,        // "%1" is the project file's name
};

QString ProgramText(TProgramText text);

// Names the overflow button Qt adds to `bar` when its buttons do not fit.
void NameToolBarExtension(QToolBar* bar);

// Top-level windows made from a plain QWidget are windows to assistive
// technology, not fillers. Call once before the first window is shown.
void InstallWindowRoles();

}  // namespace qmk::ui
