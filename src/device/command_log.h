// The data engine's command log file and the audio engine's error line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "quillmark/aspi.h"

namespace qmk::device {

struct TLogClock {
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

// Minute, second and millisecond of the current UTC time.
TLogClock LogClockNow();

// How many bytes of a command's data buffer may be shown: what was sent, or
// what a command that succeeded read. A failed read returned nothing, and its
// buffer holds whatever memory was there.
uint32_t LoggableDataBytes(const SRB& srb);

// One command line of the data engine's log, CR LF included. `name` is the
// table entry of CDB byte 0 (empty for unnamed opcodes). `windowsError` is
// printed only in pass-through mode.
std::string FormatDataCommandLogLine(const SRB& srb, const std::string& name,
                                     const TLogClock& clock, bool passThrough, int windowsError);

// The audio engine's error line (message type 0), without a line end.
std::string FormatAudioErrorLine(const SRB& srb, const std::string& name,
                                 const std::string& errorText);

// True when a failed command (status neither 0 nor 1) deserves the audio
// engine's error line: not for the routine probing opcodes and not for a
// long write in progress.
bool AudioErrorLineWanted(const SRB& srb);

// ">>>++++ " and the address in decimal, for a data buffer not aligned to 4.
std::string MisalignedBufferMessage(const void* buffer);

// The data engine's command log: plain 8-bit text, CR LF line ends, created
// anew on the first open of a file in a run and continued by later opens.
class TCommandLog {
 public:
  TCommandLog() = default;
  TCommandLog(const TCommandLog&) = delete;
  TCommandLog& operator=(const TCommandLog&) = delete;
  ~TCommandLog() { Close(); }

  // Creates the file, or empties a plain file of that name, and writes the
  // first line; a file this process opened before is continued instead.
  // Never follows a symbolic link and never empties what is not a plain file
  // with this one name (a FIFO, a device, a hard link to another file): those
  // are refused. False with errno set when the log cannot be opened; it then
  // stays closed.
  bool Open(const std::string& path);
  // True when a log was open.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const std::string& text);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace qmk::device
