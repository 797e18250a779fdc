// The configuration file "QUILLMARK.CFG" in the program folder: read once at
// start-up, written whole at the moments the program saves its settings.
#pragma once

#include <functional>
#include <string>

#include "config/config_table.h"

namespace qmk::config {

constexpr const char* kConfigFileName = "QUILLMARK.CFG";
constexpr const char* kBadCopySuffix = ".bad";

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
};

// Reads the file into `table`. A missing file is the first run. A file that
// cannot be read after the retries, or does not load, is renamed to
// "<name>.bad" so the user's settings are not lost without trace, and counts as
// the first run too. On the first run an empty table is written at once.
TConfigLoadResult LoadConfigFile(const std::string& path, TConfigTable& table, const TReadRetry& retry = {});

// Writes the table atomically (temporary file in the same folder, flush,
// rename). Returns false on failure; the file on disk is then unchanged.
bool SaveConfigFile(const std::string& path, const TConfigTable& table);

// Atomic replacement of a whole file, shared by the files the program owns.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace qmk::config
