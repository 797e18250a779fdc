// The program's settings: one value per configuration key, defaulted, read
// from and written to the configuration table with the rules of each type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_table.h"
#include "config/setting_keys.h"

namespace qmk::config {

struct TWindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TWindowRect&) const = default;
};

// What the defaults depend on.
struct TSettingsEnvironment {
  std::string programFolder;              // the "wav" folder default lives below it
  std::string screenFontName = "verdana";  // default font of the printed listing
  TWindowRect designedMainWindow{0, 0, 1000, 700};
  std::string programVersion;             // written lower-cased to "0.13" on save
};

class TSettings {
 public:
  explicit TSettings(TSettingsEnvironment environment = {});

  // Reads every key from the table: a missing key keeps its default, a
  // boolean is true only for "1", an integer that does not parse keeps the
  // value it had, text is taken as it is. Cache sizes below 16 become 16.
  void Apply(const TConfigTable& table);
  // Writes every key in table order. "0.13" gets the program version.
  void WriteTo(TConfigTable& table) const;

  bool Bool(std::string_view key) const;
  int Int(std::string_view key) const;
  const std::string& Text(std::string_view key) const;
  // The value in its stored text form ("1"/"0", decimal, text).
  const std::string& Value(std::string_view key) const;

  void SetBool(std::string_view key, bool value);
  void SetInt(std::string_view key, int value);
  void SetText(std::string_view key, std::string_view value);
  // Sets a value given as text after checking it against the key's type
  // (booleans "0"/"1", integers in decimal). False for an unknown key or a
  // value of the wrong form.
  bool SetChecked(std::string_view key, std::string_view value, std::string* error = nullptr);

  // Whether "0.0" was present when the table was applied (the window
  // placement rule centres the window otherwise).
  bool MainWindowTopStored() const { return mainWindowTopStored_; }
  // "7.2" split at ";".
  std::vector<std::string> OnlineList() const;
  // "1.36", negative counting as 0.
  int AudioPauseMs() const;

  const TSettingsEnvironment& Environment() const { return environment_; }

 private:
  std::size_t IndexOf(std::string_view key) const;
  std::vector<std::string> values_;
  TSettingsEnvironment environment_;
  bool mainWindowTopStored_ = false;
};

// True on the first start after an upgrade: the file existed and its "0.13"
// is missing or differs from the running version (lower-cased).
bool IsFirstStartAfterUpgrade(const TConfigTable& loaded, bool fileExisted, std::string_view runningVersion);

// The default text of `key` in `environment`.
std::string DefaultValue(const TSettingKey& key, const TSettingsEnvironment& environment);

// Splits at `separator`; an empty text gives an empty list.
std::vector<std::string> SplitText(std::string_view text, char separator);

}  // namespace qmk::config
