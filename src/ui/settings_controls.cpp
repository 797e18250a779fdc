/*
 * Maps the settings window's controls to stored settings. A static table gives each control's
 * page, label text key, setting key, kind and range. ControlValuesFrom turns the settings into a
 * map of string values, and ApplyControlValues writes such a map back. On the way back it clamps
 * numbers, creates folders and reports which setting keys changed. Both directions go through
 * ValueKey, so the confirmation rows, which share one control name, are keyed by their setting
 * keys. Entries with an empty setting key (the memos) take part in neither direction.
 */
#include "ui/settings_controls.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qmk::ui {
namespace {

using K = TControlKind;
// The opacity bar shows 255 minus the stored value, so its range 0..230 stands for stored values
// 255..25.
constexpr int kOpacityBarMax = 230;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Only text that is entirely an integer counts: "12" gives 12, while "12 MB", "" or a number too
// large for a long give the fallback. A value that fits a long but not an int is clamped.
int ToInt(const std::string& text, int fallback) {
  try {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size()) return fallback;
    return static_cast<int>(std::clamp<long>(value, -2147483647L, 2147483647L));
  } catch (...) {
    return fallback;
  }
}

// The folder as it is stored, or empty when it cannot be used.
std::string UsableFolder(const std::string& typed) {
  std::string folder = Trim(typed);
  if (folder.empty()) return {};
  std::error_code error;
  // A folder that does not exist is created with its parents. If that fails, the text is rejected
  // and the stored folder stays as it was.
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return {};
  }
  // Stored with a trailing slash, so "/tmp/wav" is kept as "/tmp/wav/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

const std::vector<TSettingsPage>& SettingsPages() {
  static const std::vector<TSettingsPage> pages = {
      {1, "1", "PanelGeneral"},       {2, "2", "PanelLanguage"},
      {3, "3", "PanelCDDVDSettings"}, {4, "47", "PanelVolumeName"},
      {5, "52", "PanelAUDIOCDSettings"}, {6, "53", "PanelAudioVolumeName"},
      {7, "71", "PanelWarningMessages"},
  };
  return pages;
}

const std::vector<TSettingControl>& SettingControls() {
  // Built once, on the first call, by this lambda, so the returned reference stays valid for the
  // rest of the program.
  static const std::vector<TSettingControl> controls = [] {
    std::vector<TSettingControl> c = {
        {1, "CheckBoxInitializeASPI_InternalFirst", "105", "1.41", K::kCheck},
        {1, "CheckBoxShowFolderSize", "74", "0.9", K::kCheck},
        {1, "CheckBoxAutoPlayCDDisable", "100", "1.35", K::kCheck},
        {1, "TrackBarDropFormTransparentIntensity", "41", "4.2", K::kOpacityBar, 0, kOpacityBarMax, 10},
        {1, "CheckBoxAutoUpdateEnabled", "108", "0.15", K::kCheck},
        {3, "CheckBoxDriveUnderrunProtection", "34", "1.0", K::kCheck},
        {3, "CheckBoxDriveEjectAfterWrite", "39", "1.7", K::kCheck},
        {3, "CheckBoxDriveISO9660v1999FS", "109", "1.42", K::kCheck},
        {3, "CheckBoxDriveJoliet", "35", "1.1", K::kCheck},
        {3, "CheckBoxDriveUDFBridge", "110", "1.43", K::kCheck},
        {3, "CheckBoxDriveRockRidge", "111", "1.45", K::kCheck},
        {3, "CheckBoxDriveRockRidgeBackup", "112", "1.46", K::kCheck},
        {3, "CheckBoxDriveFollowLinks", "113", "1.47", K::kCheck},
        {3, "CheckBoxDriveTestWrite", "38", "1.6", K::kCheck},
        {3, "CoolTrackBarDriveCacheSize", "42", "1.5", K::kCacheBar, 10, 128, 1},
        {4, "EditVolumeName", "48", "1.13", K::kEdit, 0, 0, 1, "TabSheetVolumeNameName"},
        {4, "SpinEditVolumeIncrement", "49", "1.14", K::kSpin, 1, 99999999, 1, "TabSheetVolumeNameName"},
        {4, "MemoVolumeTags", "50", "", K::kMemo, 0, 0, 1, "TabSheetVolumeNameName", "51"},
        {5, "CheckBoxDriveUnderrunProtectionAUDIO", "64", "1.16", K::kCheck},
        {5, "CheckBoxDriveOPCAUDIO", "65", "1.17", K::kCheck},
        {5, "CheckBoxDriveVerifyAUDIO", "114", "1.60", K::kCheck},
        {5, "CoolTrackBarDriveCacheSizeAUDIO", "68", "1.20", K::kCacheBar, 10, 128, 1},
        {5, "SpinEditPauseBetweenAudioTracks", "101", "1.36", K::kSpin, 0, 9999, 10},
        {5, "RadioGroupDriveWriteMethodAUDIO", "96", "1.33", K::kRadio, 0, 1},
        {5, "EditWAVPath", "97", "1.34", K::kFolder},
        {6, "EditAudioVolumeName", "86", "1.28", K::kEdit, 0, 0, 1, "TabSheetAudioVolumeNameName"},
        {6, "SpinEditAudioVolumeIncrement", "87", "1.29", K::kSpin, 1, 99999999, 1,
         "TabSheetAudioVolumeNameName"},
        {6, "MemoAudioVolumeTags", "88", "", K::kMemo, 0, 0, 1, "TabSheetAudioVolumeNameName", "89"},
        {6, "EditAudioVolumeNameCDSongWriter", "90", "1.30", K::kEdit, 0, 0, 1, "TabSheetAudioVolumeNameInfo"},
        {6, "EditAudioVolumeNameCDPerformer", "91", "1.31", K::kEdit, 0, 0, 1, "TabSheetAudioVolumeNameInfo"},
        {6, "EditAudioVolumeNameCDCatalog", "92", "1.32", K::kEdit, 0, 0, 1, "TabSheetAudioVolumeNameInfo"},
    };
    // The confirmation list: row n shows question 17.(2n+3) (two more from
    // row 11 on) and edits the ask-no-more flag 3.(3(n-1)).
    static const char* const kQuestions[] = {"5", "7", "9", "11", "13", "15", "17", "19", "21", "23", "26", "28"};
    static const char* const kFlags[] = {"3.0",  "3.3",  "3.6",  "3.9",  "3.12", "3.15",
                                         "3.18", "3.21", "3.24", "3.27", "3.30", "3.33"};
    for (int row = 0; row < 12; ++row) {
      // All twelve rows share one control name, so ValueKey keys them by their flag. row + 1 goes
      // into both range fields.
      c.push_back({7, "VirtualStringTreeWarningMessages", "", kFlags[row], K::kWarningRow, row + 1, row + 1, 1, "",
                   kQuestions[row]});
    }
    return c;
  }();
  return controls;
}

std::string ValueKey(const TSettingControl& control) {
  return control.kind == K::kWarningRow ? std::string(control.settingKey) : std::string(control.control);
}

// Searches by value key, so a confirmation row is found by its flag key, not by the shared control
// name. Returns null when nothing matches.
const TSettingControl* FindSettingControl(const std::string& control) {
  for (const TSettingControl& entry : SettingControls()) {
    if (ValueKey(entry) == control) return &entry;
  }
  return nullptr;
}

std::string CacheSizeText(int megabytes) { return std::to_string(megabytes) + " MByte"; }

TControlValues ControlValuesFrom(const config::TSettings& settings) {
  TControlValues values;
  for (const TSettingControl& c : SettingControls()) {
    // Entries with an empty setting key are skipped here and in ApplyControlValues.
    if (!*c.settingKey) continue;
    switch (c.kind) {
      case K::kOpacityBar:
        // A stored 255 shows as 0, 200 shows as 55, and 25 or less shows as 230.
        values[ValueKey(c)] = std::to_string(std::clamp(255 - settings.Int(c.settingKey), 0, kOpacityBarMax));
        break;
      case K::kCacheBar:
      case K::kSpin:
      case K::kRadio:
        // An out-of-range stored value is shown clamped but stays stored until the values are
        // applied.
        values[ValueKey(c)] = std::to_string(std::clamp(settings.Int(c.settingKey), c.minimum, c.maximum));
        break;
      // The flag means "ask no more", so the row shows "1" (checked) while the flag is false.
      case K::kWarningRow: values[ValueKey(c)] = settings.Bool(c.settingKey) ? "0" : "1"; break;
      default: values[ValueKey(c)] = settings.Value(c.settingKey); break;
    }
  }
  return values;
}

std::vector<std::string> ApplyControlValues(const TControlValues& values, config::TSettings& settings) {
  std::vector<std::string> changed;
  for (const TSettingControl& c : SettingControls()) {
    if (!*c.settingKey) continue;
    const auto it = values.find(ValueKey(c));
    // A control missing from the map keeps its setting untouched and is not reported.
    if (it == values.end()) continue;
    // The stored text is compared before and after the write, so writing a value the setting
    // already had is not reported as a change.
    const std::string before = settings.Value(c.settingKey);
    switch (c.kind) {
      case K::kCheck: settings.SetBool(c.settingKey, it->second == "1"); break;
      case K::kWarningRow: settings.SetBool(c.settingKey, it->second != "1"); break;
      case K::kOpacityBar:
        // Text that is not a number keeps the current setting. For example, 55 stores 200, and 300
        // is clamped to 230 and stores 25.
        settings.SetInt(c.settingKey, 255 - std::clamp(ToInt(it->second, 255 - settings.Int(c.settingKey)), 0,
                                                      kOpacityBarMax));
        break;
      case K::kCacheBar:
      case K::kSpin:
      case K::kRadio:
        settings.SetInt(c.settingKey,
                        std::clamp(ToInt(it->second, settings.Int(c.settingKey)), c.minimum, c.maximum));
        break;
      case K::kEdit: settings.SetText(c.settingKey, it->second); break;
      case K::kFolder: {
        const std::string folder = UsableFolder(it->second);
        // An unusable folder leaves the setting unchanged, so it is not reported.
        if (!folder.empty()) settings.SetText(c.settingKey, folder);
        break;
      }
      case K::kMemo: break;
    }
    if (settings.Value(c.settingKey) != before) changed.push_back(c.settingKey);
  }
  return changed;
}

}  // namespace qmk::ui
