// The audio engine's own texts for the end of a burn and its debug lines.
#pragma once

#include <string>

namespace qmk::audio {

constexpr const char* kTextAborted = "OPERATION ABORTED BY USER";
constexpr const char* kTextCueSheetFailed = "SEND CUE SHEET FAILED";
constexpr const char* kTextWriterBusy = "WRITER BUSY/BUFFER FULL";
constexpr const char* kTextWriterError = "WRITER ERROR";
constexpr const char* kTextNotWritable = ">>> DISC IS NOT WRITABLE";
constexpr const char* kTextButErasable = ">>> BUT DISC IS ERASABLE, ERASE IT FIRST";
constexpr const char* kTextStartFailed = ">>> BURN PROCESS START FAILED";
constexpr const char* kTextStarted = ">>> BURN PROCESS STARTED";
constexpr const char* kTextTestWrite = "TEST/DUMMY WRITE";

inline std::string CantOpenFileText(const std::string& name) {
  return "CAN'T OPEN FILE \"" + name + "\" OR FILE IS IN USES BY OTHER SOFTWARE";
}

}  // namespace qmk::audio
