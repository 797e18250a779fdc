/*
 * Holds one text value per configuration key, indexed in parallel with SettingKeys() and starting
 * from defaults computed from the environment. Apply overwrites the values from a loaded table,
 * normalising each by its type. Getters and setters look keys up by name, and WriteTo puts the
 * values back in table order. Free helpers compute defaults, detect an upgrade from the stored
 * version and split list texts.
 */
#include "config/settings.h"


namespace qmk::config {

namespace {

constexpr int kMinimumCacheMb = 16;
// Largest size_t, which IndexOf returns for a key it does not know.
constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

std::string EnsureTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// Lets Value return a reference even for unknown keys.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::string DefaultValue(const TSettingKey& key, const TSettingsEnvironment& environment) {
  switch (key.defaultKind) {
    case TSettingDefault::Fixed: return key.defaultText;
    case TSettingDefault::WavFolder: return EnsureTrailingSlash(environment.programFolder) + "wav/";
    case TSettingDefault::ScreenFont:
      return environment.screenFontName.empty() ? std::string("verdana") : environment.screenFontName;
    case TSettingDefault::WindowGeometry: {
      const TWindowRect& r = environment.designedMainWindow;
      // With the default rect {0, 0, 1000, 700}, "0.0" gets "0", "0.2" gets "700", and "0.3" falls
      // through to the width, "1000".
      if (key.key == "0.0") return std::to_string(r.top);
      if (key.key == "0.1") return std::to_string(r.left);
      if (key.key == "0.2") return std::to_string(r.height);
      return std::to_string(r.width);
    }
  }
  return key.defaultText;
}

bool IsFirstStartAfterUpgrade(const TConfigTable& loaded, bool fileExisted, std::string_view runningVersion) {
  if (!fileExisted) return false;
  std::string stored;
  if (!loaded.ReadKey("0.13", stored)) return true;
  std::string running(runningVersion);
  for (char& c : running) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the running version is lower-cased, so a stored "1.2b" matches running "1.2B" but a
  // stored "1.2B" does not.
  return stored != running;
}

// Empty parts are kept: "a;;b" gives {"a", "", "b"} and "a;" gives {"a", ""}.
std::vector<std::string> SplitText(std::string_view text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

TSettings::TSettings(TSettingsEnvironment environment) : environment_(std::move(environment)) {
  const auto& keys = SettingKeys();
  values_.reserve(keys.size());
  // values_ gets exactly one entry per key and never changes size afterwards; IndexOf and Value
  // rely on this.
  for (const auto& key : keys) values_.push_back(DefaultValue(key, environment_));
}

std::size_t TSettings::IndexOf(std::string_view key) const {
  const auto& keys = SettingKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (EqualsIgnoringAsciiCase(keys[i].key, key)) return i;
  }
  return kNoKey;
}

void TSettings::Apply(const TConfigTable& table) {
  const auto& keys = SettingKeys();
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!table.ReadKey(keys[i].key, text)) continue;
    switch (keys[i].type) {
      // Any stored text other than "1" becomes "0", e.g. "true".
      case TSettingType::Boolean: values_[i] = text == "1" ? "1" : "0"; break;
      case TSettingType::Integer: {
        int value = 0;
        // The number is reformatted with std::to_string so the kept text is canonical. If parsing
        // fails, the default or earlier value stays.
        if (ParseConfigInt(text, value)) values_[i] = std::to_string(value);
        break;
      }
      case TSettingType::Text: values_[i] = text; break;
    }
  }
  mainWindowTopStored_ = table.ReadKey("0.0", text);
  for (const char* cacheKey : {"1.5", "1.20"}) {
    // Runs after every key is read, e.g. a stored "1.5" of 8 becomes 16.
    if (Int(cacheKey) < kMinimumCacheMb) SetInt(cacheKey, kMinimumCacheMb);
  }
}

void TSettings::WriteTo(TConfigTable& table) const {
  const auto& keys = SettingKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // When a program version is known, the stored "0.13" is ignored and the lower-cased version is
    // written. With an empty version, the stored value is kept.
    if (keys[i].key == "0.13" && !environment_.programVersion.empty()) {
      std::string version = environment_.programVersion;
      for (char& c : version) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      table.WriteKey(keys[i].key, version);
      continue;
    }
    table.WriteKey(keys[i].key, values_[i]);
  }
}

// Unknown keys read as empty text (false, 0) and are not stored.
bool TSettings::Bool(std::string_view key) const { return Value(key) == "1"; }

int TSettings::Int(std::string_view key) const {
  int value = 0;
  ParseConfigInt(Value(key), value);
  return value;
}

const std::string& TSettings::Text(std::string_view key) const { return Value(key); }

// The reference points into values_, whose size is fixed. It stays valid as long as the settings
// do, but it reflects later Set calls.
const std::string& TSettings::Value(std::string_view key) const {
  const std::size_t i = IndexOf(key);
  return i == kNoKey ? EmptyText() : values_[i];
}

void TSettings::SetText(std::string_view key, std::string_view value) {
  const std::size_t i = IndexOf(key);
  // Unknown keys are dropped without notice; SetChecked is the variant that reports them.
  if (i != kNoKey) values_[i] = std::string(value);
}

void TSettings::SetBool(std::string_view key, bool value) { SetText(key, value ? "1" : "0"); }
void TSettings::SetInt(std::string_view key, int value) { SetText(key, std::to_string(value)); }

bool TSettings::SetChecked(std::string_view key, std::string_view value, std::string* error) {
  const TSettingKey* entry = FindSettingKey(key);
  if (!entry) {
    if (error) *error = "unknown key";
    return false;
  }
  switch (entry->type) {
    case TSettingType::Boolean:
      if (value != "0" && value != "1") {
        if (error) *error = "a boolean value is 0 or 1";
        return false;
      }
      break;
    case TSettingType::Integer: {
      int parsed = 0;
      if (!ParseConfigInt(value, parsed)) {
        if (error) *error = "not a decimal integer";
        return false;
      }
      // Stored through SetInt, so the kept text is std::to_string's form rather than the caller's.
      SetInt(key, parsed);
      return true;
    }
    case TSettingType::Text: break;
  }
  SetText(key, value);
  return true;
}

std::vector<std::string> TSettings::OnlineList() const { return SplitText(Text("7.2"), ';'); }

int TSettings::AudioPauseMs() const {
  const int pause = Int("1.36");
  return pause < 0 ? 0 : pause;
}

}  // namespace qmk::config
