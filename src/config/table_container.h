// The table container: the binary stream in which the configuration file and
// project files keep an in-memory table (field definitions, index definitions,
// records). It is a sequence of values of the RAD tool's component streaming,
// each opening with a one-byte type code:
//
//   0x00 end of list        0x01 start of list
//   0x02 int8   0x03 int16 LE   0x04 int32 LE   (integers in the smallest form)
//   0x06 text, 1 length byte    0x0C text, 4-byte LE length (longer than 255)
//   0x08 false  0x09 true
//
// Layout of a table:
//   "TPF0"
//   version integer (251; files without it are version 100)
//   ( name, type name, size, display name, edit mask, display width,
//     required, read-only, field kind, default expression ) per field  )
//   ( index definitions )
//   ( ( update status, per field: null flag [, value] ) per record )
// where "(" is start of list and ")" end of list. Integer fields carry an
// integer value, text, memo and blob fields a text value; a null flag of true
// means the field is empty and no value follows.
//
// The codec knows nothing of what the tables mean; the configuration table and
// the project file build on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmk::config {

constexpr std::int32_t kContainerVersion = 251;
constexpr std::int32_t kContainerVersionWithoutMarker = 100;

// One field definition. Readers need only name and type name; the rest is
// written so that other readers of the format accept the file.
struct TContainerField {
  TContainerField() = default;
  TContainerField(std::string fieldName, std::string fieldTypeName)
      : name(std::move(fieldName)), typeName(std::move(fieldTypeName)) {}

  std::string name;
  std::string typeName;  // "Memo", "Integer", "Blob", "String", ...
  std::int32_t size = 0;
  std::string displayName;  // empty: written as the field name
  std::string editMask;
  std::int32_t displayWidth = 0;
  bool required = false;
  bool readOnly = false;
  std::string fieldKind = "Data";
  std::string defaultExpression;

  // True for fields whose values are stored as integers.
  bool IsInteger() const;
};

// One scalar value of the stream, or a nested list (index definitions are
// kept this way, since the tables we write have none).
struct TStreamValue {
  enum class TKind { Integer, Text, Boolean, List };
  TKind kind = TKind::Integer;
  std::int32_t integer = 0;
  std::string text;
  bool boolean = false;
  std::vector<TStreamValue> items;  // for TKind::List
};

// A field's content in one record.
struct TContainerCell {
  bool isNull = true;
  std::int32_t integer = 0;  // integer fields
  std::string bytes;         // text, memo and blob fields

  static TContainerCell Null() { return {}; }
  static TContainerCell Integer(std::int32_t value) { return {false, value, {}}; }
  // Empty text is stored as a null field, as the table does for empty memos.
  static TContainerCell Text(std::string value) {
    TContainerCell cell;
    cell.isNull = value.empty();
    cell.bytes = std::move(value);
    return cell;
  }
};

struct TContainerRecord {
  std::int32_t updateStatus = 0;
  std::vector<TContainerCell> cells;  // one per field, in definition order
};

struct TContainerTable {
  std::int32_t version = kContainerVersion;
  std::vector<TContainerField> fields;
  std::vector<TStreamValue> indexDefinitions;  // values of the index list, as read
  std::vector<TContainerRecord> records;

  // Index of the field named `name` (ignoring ASCII case), or -1.
  int FieldIndex(std::string_view name) const;
};

// The stream of `table`. Records with fewer cells than fields get null cells.
std::string WriteContainer(const TContainerTable& table);

// Reads a whole stream. Returns false (and says why in `error` when given) on
// any malformed, truncated or inconsistent input; `table` then holds what came
// before the damage: the fields read so far and every whole record.
// Bytes after the final end of list are ignored.
bool ReadContainer(std::string_view bytes, TContainerTable& table, std::string* error = nullptr);

// Low-level writers and readers of single values, for formats that embed
// the same encoding.
class TValueWriter {
 public:
  void Integer(std::int32_t value);
  void Text(std::string_view value);
  void Boolean(bool value);
  void StartList();
  void EndList();
  void Raw(std::string_view bytes);
  void Value(const TStreamValue& value);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class TValueReader {
 public:
  explicit TValueReader(std::string_view bytes) : bytes_(bytes) {}
  // Each returns false without moving when the next value is not of that kind
  // or is truncated.
  bool Integer(std::int32_t& value);
  bool Text(std::string& value);
  bool Boolean(bool& value);
  bool StartList();
  bool EndList();
  // Any value, lists read whole (nesting limited to keep hostile input cheap).
  bool Value(TStreamValue& value, int depth = 0);
  bool Raw(std::size_t count, std::string_view& out);
  // The type code of the next value, or -1 at the end of the input.
  int PeekCode() const;
  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace qmk::config
