// Where the program finds the files it ships: the virtual recorder's library
// beside the programs (a build tree or a portable copy) or in the installed
// lib folder.
#pragma once

#include <string>

namespace qmk::platform {

// File name of the virtual recorder's ASPI library.
inline constexpr const char* kVirtualRecorderLibraryName = "libquillmark-vrecorder.so";
// Folder of the installed library, relative to the folder of the programs (bin/).
inline constexpr const char* kInstalledLibraryFolder = "../lib/quillmark";

// The virtual recorder's library for programs in `executableFolder`:
// QMK_VRECORDER_LIBRARY when set (taken as it stands, so a wrong path fails
// loudly instead of falling back), else the library beside the programs, else
// the one in ../lib/quillmark. The path found is canonical; empty when there
// is none.
std::string VirtualRecorderLibraryFor(const std::string& executableFolder);

// The same for the running program.
std::string VirtualRecorderLibrary();

}  // namespace qmk::platform
