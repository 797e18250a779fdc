// quillmark-cli config list | get KEY | set KEY VALUE
// Reads and changes the program's configuration file the way the program
// does: defaults apply to missing keys, values are checked against their
// key's type, and the file is replaced atomically.
#include <iostream>

#include "cli/cli_command.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/program_folder.h"

namespace qmk::cli {

namespace {

config::TSettingsEnvironment Environment() {
  config::TSettingsEnvironment env;
  env.programFolder = platform::ProgramFolder();
  return env;
}

// The stored table without side effects: a missing or unusable file reads as
// an empty table, so every key shows its default.
config::TConfigTable ReadStoredTable() {
  config::TConfigTable table;
  config::ReadConfigTable(config::ConfigFilePath(), table);
  return table;
}

int ConfigList() {
  config::TSettings settings(Environment());
  settings.Apply(ReadStoredTable());
  for (const auto& key : config::SettingKeys()) std::cout << key.key << "=" << settings.Value(key.key) << "\n";
  return kExitOk;
}

int ConfigGet(const std::string& key) {
  const config::TConfigTable table = ReadStoredTable();
  if (config::FindSettingKey(key)) {
    config::TSettings settings(Environment());
    settings.Apply(table);
    std::cout << settings.Value(key) << "\n";
    return kExitOk;
  }
  // Keys the program does not know are shown when the file has them.
  std::string value;
  if (table.ReadKey(key, value)) {
    std::cout << value << "\n";
    return kExitOk;
  }
  std::cerr << "quillmark-cli config: unknown key " << key << "\n";
  return kExitFailed;
}

int ConfigSet(const std::string& key, const std::string& value) {
  config::TSettings settings(Environment());
  std::string error;
  if (!settings.SetChecked(key, value, &error)) return UsageError("config", key + ": " + error);
  const std::string path = config::ConfigFilePath();
  config::TConfigTable table;
  config::LoadConfigFile(path, table);
  table.WriteKey(config::FindSettingKey(key)->key, settings.Value(key));
  if (!config::SaveConfigFile(path, table)) {
    std::cerr << "quillmark-cli config: cannot write " << path << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int RunConfig(const TGlobalOptions&, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("config", "missing subcommand");
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) return ConfigList();
  if (verb == "get" && args.size() == 2) return ConfigGet(args[1]);
  if (verb == "set" && args.size() == 3) return ConfigSet(args[1], args[2]);
  return UsageError("config", "bad arguments");
}

const TCliCommandRegistrar kRegistrar(TCliCommand{"config", "config list | get KEY | set KEY VALUE", RunConfig});

}  // namespace

}  // namespace qmk::cli
