/*
 * Builds, once and in a fixed order, the list of every configuration key with its type, default
 * text and default kind, and answers lookups into it. The order of the Add calls is the table
 * order; TSettings keeps its values in a vector parallel to it and writes in that order, so
 * inserting a key shifts every later index. Keys are "section.number" texts, and numbers skipped
 * in the sequence are simply unknown. A fixed table maps each TConfirmation to its three setting
 * keys and its language texts.
 */
#include "config/setting_keys.h"

#include "config/config_table.h"

namespace qmk::config {

namespace {

using T = TSettingType;
using D = TSettingDefault;

// `def` is kept in canonical form: "0"/"1", decimal, or plain text. With a `kind` other than
// Fixed, DefaultValue computes the default from the environment instead.
void Add(std::vector<TSettingKey>& keys, std::string key, T type, std::string def, D kind = D::Fixed) {
  keys.push_back(TSettingKey{std::move(key), type, std::move(def), kind});
}

// Key(8, 29) gives "8.29". Numbers are not padded, so "0.10" is simply the key after "0.9".
std::string Key(int section, int number) { return std::to_string(section) + "." + std::to_string(number); }

// One column group of the printed listing from "8.29" on: shown, colour, font,
// size, background, bold, italic, underline, alignment.
void AddListingColumn(std::vector<TSettingKey>& keys, int first) {
  Add(keys, Key(8, first), T::Boolean, "0");
  Add(keys, Key(8, first + 1), T::Integer, "0");
  Add(keys, Key(8, first + 2), T::Text, "", D::ScreenFont);
  Add(keys, Key(8, first + 3), T::Integer, "8");
  Add(keys, Key(8, first + 4), T::Integer, "16777215");
  Add(keys, Key(8, first + 5), T::Boolean, "0");
  Add(keys, Key(8, first + 6), T::Boolean, "0");
  Add(keys, Key(8, first + 7), T::Boolean, "0");
  Add(keys, Key(8, first + 8), T::Integer, "0");
}

std::vector<TSettingKey> BuildKeys() {
  std::vector<TSettingKey> k;
  // Section 0, general.
  for (int i = 0; i <= 3; ++i) Add(k, Key(0, i), T::Integer, "", D::WindowGeometry);
  Add(k, "0.4", T::Text, "ENGLISH");
  Add(k, "0.5", T::Integer, "0");
  Add(k, "0.6", T::Integer, "0");
  Add(k, "0.7", T::Integer, "0");
  Add(k, "0.8", T::Boolean, "1");
  Add(k, "0.9", T::Boolean, "0");
  Add(k, "0.10", T::Boolean, "0");
  Add(k, "0.12", T::Text, "2;3;7;32;0;1;9;10;22;24;34;21;11");
  // Starts empty; TSettings::WriteTo writes the lower-cased program version here, and
  // IsFirstStartAfterUpgrade compares against it.
  Add(k, "0.13", T::Text, "");
  Add(k, "0.14", T::Integer, "0");
  Add(k, "0.15", T::Boolean, "0");
  Add(k, "0.16", T::Boolean, "1");
  // Section 1, burning. Internal device access first is the default on every
  // system this program runs on.
  Add(k, "1.0", T::Boolean, "1");
  Add(k, "1.1", T::Boolean, "1");
  Add(k, "1.41", T::Boolean, "1");
  Add(k, "1.42", T::Boolean, "1");
  Add(k, "1.43", T::Boolean, "0");
  Add(k, "1.44", T::Integer, "0");
  // Rock Ridge on data discs: on; its mode (0 share, 1 backup); symbolic
  // links stored as links (0) or as the content they point at (1).
  Add(k, "1.45", T::Boolean, "1");
  Add(k, "1.46", T::Integer, "0");
  Add(k, "1.47", T::Boolean, "0");
  // "1.5" and "1.20" are the two keys that TSettings::Apply raises to at least 16.
  Add(k, "1.5", T::Integer, "32");
  Add(k, "1.6", T::Boolean, "0");
  Add(k, "1.7", T::Boolean, "0");
  Add(k, "1.11", T::Integer, "0");
  Add(k, "1.12", T::Boolean, "1");
  Add(k, "1.13", T::Text, "Disc <#increment> <#dd><#mm><#yy>");
  Add(k, "1.14", T::Integer, "1");
  Add(k, "1.16", T::Boolean, "1");
  Add(k, "1.17", T::Boolean, "1");
  Add(k, "1.20", T::Integer, "32");
  Add(k, "1.28", T::Text, "Disc <#increment> <#dd><#mm><#yy>");
  Add(k, "1.29", T::Integer, "1");
  Add(k, "1.30", T::Text, "");
  Add(k, "1.31", T::Text, "");
  Add(k, "1.32", T::Text, "");
  Add(k, "1.33", T::Integer, "0");
  Add(k, "1.34", T::Text, "", D::WavFolder);
  Add(k, "1.35", T::Boolean, "1");
  Add(k, "1.36", T::Integer, "0");
  Add(k, "1.40", T::Text, "");
  // Audio CDs are read back and compared sample by sample after writing.
  Add(k, "1.60", T::Boolean, "0");
  // Section 2, the add-files window.
  Add(k, "2.0", T::Text, "");
  for (int i = 1; i <= 4; ++i) Add(k, Key(2, i), T::Integer, "0");
  // Section 3, confirmations: ask-no-more, check box, answer.
  for (int i = 0; i < kConfirmationCount; ++i) {
    // Three keys per confirmation: for i = 4 these are "3.12", "3.13" and "3.14", matching row 4
    // of kConfirmations. This loop and that table must stay in step.
    Add(k, Key(3, 3 * i), T::Boolean, "0");
    Add(k, Key(3, 3 * i + 1), T::Boolean, "0");
    Add(k, Key(3, 3 * i + 2), T::Boolean, "1");
  }
  // Section 4, the drop window.
  Add(k, "4.0", T::Integer, "0");
  Add(k, "4.1", T::Integer, "0");
  Add(k, "4.2", T::Integer, "180");
  // Section 5, the command bar.
  Add(k, "5.1", T::Text, "");
  Add(k, "5.2", T::Integer, "0");
  Add(k, "5.3", T::Boolean, "1");
  // Sections 6 and 7.
  Add(k, "6.0", T::Text, "");
  Add(k, "7.2", T::Text, "");
  // Section 8, the printed listing.
  Add(k, "8.0", T::Integer, "0");
  Add(k, "8.1", T::Text, "Compilation Title");
  Add(k, "8.2", T::Boolean, "1");
  Add(k, "8.3", T::Integer, "16777215");
  Add(k, "8.4", T::Text, "", D::ScreenFont);
  Add(k, "8.5", T::Integer, "8");
  Add(k, "8.6", T::Integer, "0");
  for (int i = 7; i <= 9; ++i) Add(k, Key(8, i), T::Boolean, "0");
  Add(k, "8.10", T::Boolean, "1");
  Add(k, "8.11", T::Integer, "0");
  Add(k, "8.12", T::Text, "", D::ScreenFont);
  Add(k, "8.13", T::Integer, "8");
  Add(k, "8.14", T::Integer, "16777215");
  for (int i = 15; i <= 17; ++i) Add(k, Key(8, i), T::Boolean, "0");
  Add(k, "8.18", T::Boolean, "0");
  Add(k, "8.19", T::Integer, "0");
  Add(k, "8.20", T::Text, "", D::ScreenFont);
  Add(k, "8.21", T::Integer, "8");
  Add(k, "8.22", T::Integer, "65535");
  for (int i = 23; i <= 25; ++i) Add(k, Key(8, i), T::Boolean, "0");
  for (int i = 26; i <= 28; ++i) Add(k, Key(8, i), T::Integer, "0");
  // Each call adds nine keys, so starts 29, 38, 47 and 56 fill "8.29" to "8.64" without gaps
  // before "8.65".
  AddListingColumn(k, 29);
  AddListingColumn(k, 38);
  AddListingColumn(k, 47);
  AddListingColumn(k, 56);
  Add(k, "8.65", T::Integer, "1");
  Add(k, "8.66", T::Integer, "1");
  Add(k, "8.67", T::Integer, "1");
  Add(k, "8.68", T::Integer, "16777215");
  Add(k, "8.69", T::Text, "");
  // Section 9, the progress window; -10000 means not yet placed.
  Add(k, "9.0", T::Integer, "-10000");
  Add(k, "9.1", T::Integer, "-10000");
  return k;
}

// Rows are in TConfirmation order because ConfirmationKeys indexes by the enumerator's value.
const TConfirmationKeys kConfirmations[kConfirmationCount] = {
    {"3.0", "3.1", "3.2", "17", "4", "17", "5"},
    {"3.3", "3.4", "3.5", "17", "6", "17", "7"},
    {"3.6", "3.7", "3.8", "17", "8", "17", "9"},
    {"3.9", "3.10", "3.11", "17", "10", "17", "11"},
    {"3.12", "3.13", "3.14", "17", "12", "17", "13"},
    {"3.15", "3.16", "3.17", "17", "14", "17", "15"},
    {"3.18", "3.19", "3.20", "17", "16", "17", "17"},
    {"3.21", "3.22", "3.23", "17", "18", "17", "19"},
    {"3.24", "3.25", "3.26", "17", "20", "17", "21"},
    {"3.27", "3.28", "3.29", "17", "22", "17", "23"},
    {"3.30", "3.31", "3.32", "17", "25", "17", "26"},
    {"3.33", "3.34", "3.35", "17", "27", "17", "28"},
};

}  // namespace

// Built on first use. A function-local static is initialised once even with concurrent callers,
// and the reference stays valid for the program's lifetime.
const std::vector<TSettingKey>& SettingKeys() {
  static const std::vector<TSettingKey> keys = BuildKeys();
  return keys;
}

// Linear scan ignoring ASCII case. The result points into the static list, so it never dangles.
const TSettingKey* FindSettingKey(std::string_view key) {
  for (const auto& k : SettingKeys()) {
    if (EqualsIgnoringAsciiCase(k.key, key)) return &k;
  }
  return nullptr;
}

const char* SettingTypeName(TSettingType type) {
  switch (type) {
    case TSettingType::Boolean: return "boolean";
    case TSettingType::Integer: return "integer";
    case TSettingType::Text: return "text";
  }
  // Reached only for a value outside the three enumerators.
  return "text";
}

const TConfirmationKeys& ConfirmationKeys(TConfirmation which) {
  // Plain array index, so `which` must be one of the twelve enumerators.
  return kConfirmations[static_cast<int>(which)];
}

}  // namespace qmk::config
