// The program's place on the desktop: the project file type (".qmk") and the
// menu entry in the user's data folder, written on the first run.
#pragma once

#include <QString>

namespace qmk::app {

constexpr const char* kProjectMimeType = "application/x-quillmark-project";

// $XDG_DATA_HOME (or ~/.local/share).
QString UserDataFolder();

// Writes applications/quillmark.desktop and mime/packages/quillmark.xml below
// the user's data folder unless they exist; failures are ignored. Returns
// whether both files are in place afterwards. An installed program (its entry
// in one of $XDG_DATA_DIRS) writes nothing: a user entry of the same name would
// hide the installed one with its file types and actions.
bool SystemEntryInstalled();
bool RegisterProjectFileType(const QString& programPath);

// The shared-mime-info description of ".qmk" (also installed system-wide).
QString ProjectMimeXml();
// The desktop entry for `exec` (the program's path, or "quillmark").
QString DesktopEntry(const QString& exec);

}  // namespace qmk::app
