/*
 * Holds the configuration as an ordered list of key and value pairs over a two-field container
 * table. Lookups scan linearly and take the first record whose key matches ignoring ASCII case.
 * Save and LoadReadable convert the list to and from the container stream, with Load as the
 * all-or-nothing variant.
 */
#include "config/config_table.h"

#include <charconv>

#include "platform/text_codec.h"

namespace qmk::config {

// Only 'a' to 'z' change; other bytes, including those of multi-byte characters, are copied
// unchanged.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool ParseConfigInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  std::size_t start = 0;
  bool negative = false;
  // The sign is taken by hand because from_chars rejects a leading '+'. A second sign, as in
  // "--5", parses as a negative magnitude and is rejected.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    start = 1;
  }
  if (start >= text.size()) return false;
  long long magnitude = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc() || ptr != last || magnitude < 0) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  // The magnitude is parsed as long long, so "-2147483648" fits before the range check. A
  // magnitude beyond long long fails in from_chars.
  if (signedValue < -2147483648LL || signedValue > 2147483647LL) return false;
  value = static_cast<int>(signedValue);
  return true;
}

bool TConfigTable::ReadKey(std::string_view key, std::string& value) const {
  for (const auto& [k, v] : records_) {
    if (EqualsIgnoringAsciiCase(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

void TConfigTable::WriteKey(std::string_view key, std::string_view value) {
  for (auto& [k, v] : records_) {
    // An existing record keeps its original key spelling; only new keys are stored upper-cased.
    if (EqualsIgnoringAsciiCase(k, key)) {
      v = std::string(value);
      return;
    }
  }
  records_.emplace_back(UpperAscii(key), std::string(value));
}

bool TConfigTable::ReadBool(std::string_view key, bool& value) const {
  std::string text;
  if (!ReadKey(key, text)) return false;
  // Any text other than "1", including "true", reads as false but still counts as found.
  value = text == "1";
  return true;
}

bool TConfigTable::ReadInt(std::string_view key, int& value) const {
  std::string text;
  if (!ReadKey(key, text)) return false;
  return ParseConfigInt(text, value);
}

void TConfigTable::WriteBool(std::string_view key, bool value) { WriteKey(key, value ? "1" : "0"); }
void TConfigTable::WriteInt(std::string_view key, int value) { WriteKey(key, std::to_string(value)); }

std::string TConfigTable::Save() const {
  TContainerTable table;
  for (const char* name : {"C", "A"}) {
    TContainerField field;
    field.name = name;
    field.typeName = "Memo";
    table.fields.push_back(field);
  }
  table.records.reserve(records_.size());
  for (const auto& [k, v] : records_) {
    TContainerRecord record;
    // The cells follow the field order built above: key, then value.
    record.cells = {TContainerCell::Text(k), TContainerCell::Text(v)};
    table.records.push_back(std::move(record));
  }
  return WriteContainer(table);
}

bool TConfigTable::Load(std::string_view bytes) {
  bool damaged = false;
  TConfigTable loaded;
  // Parsed into a separate table, so a failed or damaged stream leaves records_ untouched.
  if (!loaded.LoadReadable(bytes, damaged) || damaged) return false;
  records_ = std::move(loaded.records_);
  return true;
}

bool TConfigTable::LoadReadable(std::string_view bytes, bool& damaged) {
  TContainerTable table;
  // Even when the container is damaged, whatever ReadContainer filled into `table` is still used
  // below.
  damaged = !ReadContainer(bytes, table);
  const int keyField = table.FieldIndex("C");
  const int valueField = table.FieldIndex("A");
  // Returns before touching records_, so the previous content stays.
  if (keyField < 0 || valueField < 0) return false;
  std::vector<std::pair<std::string, std::string>> records;
  records.reserve(table.records.size());
  for (const auto& record : table.records) {
    const auto& key = record.cells[static_cast<std::size_t>(keyField)];
    const auto& value = record.cells[static_cast<std::size_t>(valueField)];
    // An integer-typed field would carry no text; treat it as its decimal form.
    auto textOf = [&](const TContainerCell& cell, int field) {
      // A null cell gives an empty string, so a record with a null key is kept with an empty key.
      if (cell.isNull) return std::string();
      if (table.fields[static_cast<std::size_t>(field)].IsInteger()) return std::to_string(cell.integer);
      // Files written on Windows hold text in its 8-bit code page.
      return platform::DecodeCodePageText(cell.bytes);
    };
    records.emplace_back(textOf(key, keyField), textOf(value, valueField));
  }
  records_ = std::move(records);
  return true;
}

}  // namespace qmk::config
