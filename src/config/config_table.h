// The configuration table: text records of two memo fields, "C" (the key) and
// "A" (the value), in insertion order. Keys are upper-cased when written and
// compared ignoring case; lookup takes the first matching record; writing a
// key edits that record or appends a new one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/table_container.h"

namespace qmk::config {

class TConfigTable {
 public:
  // Found flag and value text.
  bool ReadKey(std::string_view key, std::string& value) const;
  void WriteKey(std::string_view key, std::string_view value);

  // Boolean: "1" is true, anything else false. Integer: decimal text; a value
  // that does not parse leaves `value` as it was. Each returns whether the key
  // was found (and, for integers, parsed).
  bool ReadBool(std::string_view key, bool& value) const;
  bool ReadInt(std::string_view key, int& value) const;
  void WriteBool(std::string_view key, bool value);
  void WriteInt(std::string_view key, int value);

  const std::vector<std::pair<std::string, std::string>>& Records() const { return records_; }
  void Clear() { records_.clear(); }

  // The container stream of the table (fields "C" and "A", both "Memo").
  std::string Save() const;
  // Replaces the content from a container stream. Fields are found by name
  // ("C", "A"); records whose key is null are kept with an empty key. Returns
  // false on a malformed stream or a table without those fields, leaving the
  // table unchanged.
  bool Load(std::string_view bytes);
  // Like Load, but a stream damaged after its field list still gives the
  // records read before the damage (`damaged` tells). False only when not
  // even the field list can be read.
  bool LoadReadable(std::string_view bytes, bool& damaged);

 private:
  std::vector<std::pair<std::string, std::string>> records_;
};

// Decimal integer text as the configuration reads it: optional sign, digits,
// within 32 bits; surrounding blanks are not allowed.
bool ParseConfigInt(std::string_view text, int& value);

// ASCII upper case.
std::string UpperAscii(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace qmk::config
