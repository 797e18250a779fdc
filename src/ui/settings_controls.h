// The controls of the settings window and the setting each one edits, as one
// table that the window builds its pages from and that the tests walk. The
// values travel as text (check boxes "1"/"0", numbers in decimal), so the
// conversion rules below need no widgets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"

namespace qmk::ui {

enum class TControlKind {
  kCheck,       // check box: the setting's Boolean
  kOpacityBar,  // slider 0..230 showing 255 minus the stored opacity
  kCacheBar,    // slider in megabytes with a value label
  kSpin,        // number box
  kEdit,        // one-line text
  kRadio,       // radio group: the index
  kFolder,      // folder box with a pick button
  kMemo,        // read-only help text (no setting)
  kWarningRow,  // a row of the confirmation list: checked = flag off
};

struct TSettingControl {
  int page;                  // 1..7
  const char* control;       // object name
  const char* captionKey;    // key in section "3" ("" for none)
  const char* settingKey;    // configuration key ("" for none)
  TControlKind kind;
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  const char* tab = "";      // tab page holding the control ("" for none)
  const char* textKey = "";  // memo text, or the question of a warning row (section "17")
};

struct TSettingsPage {
  int number;
  const char* captionKey;  // list caption, section "3"
  const char* panel;       // object name of the page
};

const std::vector<TSettingsPage>& SettingsPages();
const std::vector<TSettingControl>& SettingControls();
// The entry for `control` (a warning row by its setting key), or null.
const TSettingControl* FindSettingControl(const std::string& control);

// Control name (warning rows: their flag key) -> value as text.
using TControlValues = std::map<std::string, std::string>;

// What the controls show for `settings`.
TControlValues ControlValuesFrom(const config::TSettings& settings);

// Copies the controls' values into `settings` and returns the keys whose
// stored value changed. A negative pause counts as 0; a WAV folder that does
// not exist is created with its parents, and one that cannot be created
// leaves the previous folder; a stored folder ends with "/".
std::vector<std::string> ApplyControlValues(const TControlValues& values, config::TSettings& settings);

// The value label of a cache bar: "32 MByte".
std::string CacheSizeText(int megabytes);

// The key used in TControlValues for a control.
std::string ValueKey(const TSettingControl& control);

}  // namespace qmk::ui
