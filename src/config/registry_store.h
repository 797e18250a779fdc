// The per-user registry of the program: string values under key paths, kept
// in an INI file ($XDG_CONFIG_HOME/quillmark/registry.ini, section = key path,
// entry = value name). Values are single lines; CR, LF and "%" are stored as
// %0D, %0A and %25.
#pragma once

#include <string>
#include <string_view>

namespace qmk::config {

constexpr const char* kRegistryKey = "Software\\Quillmark";
constexpr const char* kRegistryValueProgramPath = "QuillmarkPath";
constexpr const char* kRegistryValueCurrentLanguage = "CurrentLanguage";

class TRegistryStore {
 public:
  // The store at `filePath`; DefaultRegistryPath() when empty.
  explicit TRegistryStore(std::string filePath = {});

  // Creates the key and the file when missing; false when the file cannot be
  // written (callers ignore registry failures).
  bool WriteString(std::string_view keyPath, std::string_view name, std::string_view value);
  bool ReadString(std::string_view keyPath, std::string_view name, std::string& value) const;

  const std::string& FilePath() const { return filePath_; }

 private:
  std::string filePath_;
};

// $XDG_CONFIG_HOME/quillmark/registry.ini, or ~/.config/quillmark/registry.ini.
std::string DefaultRegistryPath();

// "QuillmarkPath": the full path of the running program.
bool WriteProgramPathValue(TRegistryStore& store, std::string_view programPath);
// "CurrentLanguage": the language file of the current language.
bool WriteCurrentLanguageValue(TRegistryStore& store, std::string_view languageFilePath);

}  // namespace qmk::config
