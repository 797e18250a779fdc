// Everything about one virtual drive that outlives a process: the medium and
// its recorded structure, tray and lock, write parameters, speeds and faults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vrecorder/disc_model.h"
#include "vrecorder/sense.h"

namespace qmk::vrecorder {

// Faults a test or quillmark-vdrive arms on a drive.
struct TFaults {
  int64_t writeErrorLba = -1;  // a WRITE touching this block fails
  TSense writeErrorSense = sense::kWriteError;
  int64_t readErrorLba = -1;  // a READ touching this block fails
  TSense readErrorSense = sense::kUnrecoveredReadError;
  int busyCount = 0;          // next commands answered with BUSY status
  int notReadyCount = 0;      // next commands answered NOT READY / LONG WRITE IN PROGRESS
  int removeAfterWrites = -1; // the medium leaves the drive after this many more WRITEs
  bool slow = false;          // the buffer drains at the set speed and writes wait for room
  int unitAttention = 0;      // next commands answered UNIT ATTENTION / MEDIUM MAY HAVE CHANGED
  TAudioReadFaults audio;     // read offset and damaged sectors of audio reads
  bool Any() const {
    return writeErrorLba >= 0 || readErrorLba >= 0 || busyCount > 0 || notReadyCount > 0 ||
           removeAfterWrites >= 0 || slow || unitAttention > 0 || audio.Any();
  }
};

constexpr size_t kPage05Size = 52;  // header bytes plus 0x32

struct TDriveState {
  bool present = false;   // a medium is in the drive
  bool trayOpen = false;  // ejected by START STOP UNIT; the medium waits on the tray
  bool locked = false;    // PREVENT ALLOW MEDIUM REMOVAL
  uint64_t generation = 0;  // counts medium changes, for UNIT ATTENTION
  TDisc disc;
  std::array<uint8_t, kPage05Size> page05{};
  uint32_t writeSpeed = 0;  // kB/s selected by the host, 0 = fastest
  uint32_t readSpeed = 0;   // kB/s, 0 = fastest
  TFaults faults;
  // A long operation started with the immediate bit (blank, format, cache
  // flush, closing): the drive answers NOT READY with progress for the next
  // `operationLeft` of `operationTotal` commands.
  int operationLeft = 0;
  int operationTotal = 0;
  TSense operationSense;

  bool Loaded() const { return present && !trayOpen; }
};

// The write parameters page as drives report it after power-on: track at
// once, data mode 1, 2-second audio pause.
std::array<uint8_t, kPage05Size> DefaultPage05();

// A drive with a blank medium of `kind` (kNone: empty drive).
TDriveState NewDriveState(TMediaKind kind, int64_t capacity);

// Text form of the state file. Parse refuses malformed input and leaves
// `out` untouched then.
std::string SerializeDriveState(const TDriveState& state);
bool ParseDriveState(const std::string& text, TDriveState* out);

}  // namespace qmk::vrecorder
