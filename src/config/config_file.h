// The configuration file "QUILLMARK.CFG" in the program folder: read once at
// start-up, written whole at the moments the program saves its settings.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "config/config_table.h"

namespace qmk::config {

constexpr const char* kConfigFileName = "QUILLMARK.CFG";
constexpr const char* kBadCopySuffix = ".bad";
// A configuration holds a few hundred short keys; a file far beyond that is
// not one, and is not read whole.
constexpr std::size_t kMaxConfigBytes = 16u << 20;

// The configuration file's path in the program folder.
std::string ConfigFilePath();

struct TReadRetry {
  int attempts = 101;
  int pauseMs = 50;
  // Runs during each pause (the program keeps its message loop going).
  std::function<void()> onPause;
};

struct TConfigLoadResult {
  bool firstRun = false;       // no file, or a file that could not be used
  bool keptBadCopy = false;    // an unusable file was kept beside as "<name>.bad"
  bool damaged = false;        // the file was damaged (some or all keys lost)
};

// Where the warning about a damaged configuration goes; standard error
// unless set (a window can show it instead).
void SetConfigDamageReporter(std::function<void(const std::string& text)> reporter);

// Reads the file into `table`. A missing file is the first run. A file that
// cannot be read after the retries, or is damaged, is renamed to "<name>.bad"
// so the user's settings are not lost without trace, and the damage is
// reported with that path. The keys read before the damage are kept and
// written back at once; when none could be read it counts as the first run
// and an empty table is written.
TConfigLoadResult LoadConfigFile(const std::string& path, TConfigTable& table, const TReadRetry& retry = {});

// Reads the file into `table` without changing anything on disk: a missing
// or unreadable file gives an empty table; a damaged one gives the keys read
// before the damage, and the damage is reported. False when nothing was read.
bool ReadConfigTable(const std::string& path, TConfigTable& table);

// Writes the table atomically (temporary file in the same folder, flush,
// rename). Returns false on failure; the file on disk is then unchanged.
bool SaveConfigFile(const std::string& path, const TConfigTable& table);

// Atomic replacement of a whole file, shared by the files the program owns.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// Reads a whole file; false when it cannot be opened or read. Never blocks
// on what is not a regular file: a FIFO, a device or a folder is refused
// with errno EINVAL, a file larger than `maxBytes` with EFBIG.
bool ReadWholeFile(const std::string& path, std::string& bytes,
                   std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace qmk::config
