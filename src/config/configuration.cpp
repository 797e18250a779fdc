/*
 * Links the configuration file to the settings. Load reads the table and rebuilds the settings
 * from it, and Save writes the settings into the table and then to disk.
 */
#include "config/configuration.h"

#include "config/window_placement.h"

namespace qmk::config {

TConfiguration::TConfiguration(TSettingsEnvironment environment, std::string path)
    : path_(path.empty() ? ConfigFilePath() : std::move(path)), settings_(std::move(environment)) {}

TConfigLoadResult TConfiguration::Load(const TReadRetry& retry) {
  const TConfigLoadResult result = LoadConfigFile(path_, table_, retry);
  firstRun_ = result.firstRun;
  firstStartAfterUpgrade_ = IsFirstStartAfterUpgrade(table_, !result.firstRun, settings_.Environment().programVersion);
  // Rebuilt from the environment before applying the table, so earlier values do not survive a new
  // Load.
  settings_ = TSettings(settings_.Environment());
  settings_.Apply(table_);
  ResolveWavFolder(settings_);
  return result;
}

bool TConfiguration::Save() {
  settings_.WriteTo(table_);
  return SaveConfigFile(path_, table_);
}

}  // namespace qmk::config
