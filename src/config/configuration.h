// The configuration as the program uses it: the file, the table read from it
// and the settings applied from the table. The main window owns one.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/config_table.h"
#include "config/settings.h"

namespace qmk::config {

class TConfiguration {
 public:
  // `path` defaults to ConfigFilePath().
  explicit TConfiguration(TSettingsEnvironment environment, std::string path = {});

  // Start-up: reads the file (retrying; a missing or unusable file is the
  // first run and an empty table is written at once), applies every key so
  // every default is set, and settles the WAV folder.
  TConfigLoadResult Load(const TReadRetry& retry = {});

  // Writes every key in table order from the settings and saves the file
  // atomically. Failures leave the settings as they are.
  bool Save();

  TSettings& Settings() { return settings_; }
  const TSettings& Settings() const { return settings_; }
  const TConfigTable& Table() const { return table_; }
  const std::string& Path() const { return path_; }
  bool FirstRun() const { return firstRun_; }
  // The file existed and was written by another version ("0.13").
  bool FirstStartAfterUpgrade() const { return firstStartAfterUpgrade_; }

 private:
  std::string path_;
  TConfigTable table_;
  TSettings settings_;
  bool firstRun_ = false;
  bool firstStartAfterUpgrade_ = false;
};

}  // namespace qmk::config
