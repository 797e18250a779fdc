// Where the program keeps its files (configuration, "temp", "queue",
// "languages", "wav", the virtual recorder's media).
#pragma once

#include <string>

namespace qmk::platform {

// QUILLMARK_HOME when set; else the executable's folder when it is writable
// (a portable copy or a build tree); else $XDG_DATA_HOME/quillmark (or
// ~/.local/share/quillmark). Always ends without a slash. The folder is
// created when missing.
std::string ProgramFolder();

// The folder of the running executable.
std::string ExecutableFolder();

// True when QUILLMARK_NO_POWEROFF is set: the power-off layer must stay unreachable.
bool PowerOffFenced();

}  // namespace qmk::platform
