/*
 * Encodes and decodes a binary stream of tagged values, and a table container built on that
 * stream. Each value starts with a one-byte code for its kind: integers in one, two or four
 * little-endian bytes, text with a short or long length prefix, booleans, and lists closed by an
 * end code. TValueWriter appends to a byte string. TValueReader walks a view with a position that
 * a read moves only when it succeeds. WriteContainer emits signature, version, field definitions,
 * index list and records in that order, and ReadContainer expects the same order, reporting the
 * first mismatch through `error`.
 */
#include "config/table_container.h"

#include <cstring>

namespace qmk::config {

namespace {

constexpr unsigned char kCodeEndOfList = 0x00;
constexpr unsigned char kCodeStartOfList = 0x01;
constexpr unsigned char kCodeInt8 = 0x02;
constexpr unsigned char kCodeInt16 = 0x03;
constexpr unsigned char kCodeInt32 = 0x04;
constexpr unsigned char kCodeShortText = 0x06;
constexpr unsigned char kCodeFalse = 0x08;
constexpr unsigned char kCodeTrue = 0x09;
constexpr unsigned char kCodeLongText = 0x0C;
constexpr char kSignature[] = "TPF0";
constexpr int kMaxListDepth = 32;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Sets the message only if the caller gave a place for it. It always returns false, so failures
// read as `return Fail(...)`.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Matches the type name against a fixed list ignoring ASCII case: "smallint" counts, "Float" does
// not. The result decides whether a cell is written and read as an integer or as text bytes.
bool TContainerField::IsInteger() const {
  static const char* const kIntegerTypes[] = {"Integer", "SmallInt", "Word", "AutoInc", "ShortInt",
                                              "Byte", "LongWord"};
  for (const char* type : kIntegerTypes) {
    if (EqualsIgnoringCase(typeName, type)) return true;
  }
  return false;
}

int TContainerTable::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (EqualsIgnoringCase(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// ---- writer ----

void TValueWriter::Integer(std::int32_t value) {
  // Uses the narrowest width that holds the value: 100 takes one byte, 300 takes two (0x2C then
  // 0x01), and 70000 takes four.
  if (value >= -128 && value <= 127) {
    bytes_.push_back(static_cast<char>(kCodeInt8));
    bytes_.push_back(static_cast<char>(static_cast<std::int8_t>(value)));
  } else if (value >= -32768 && value <= 32767) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes_.push_back(static_cast<char>(kCodeInt16));
    bytes_.push_back(static_cast<char>(v & 0xFF));
    bytes_.push_back(static_cast<char>(v >> 8));
  } else {
    const auto v = static_cast<std::uint32_t>(value);
    bytes_.push_back(static_cast<char>(kCodeInt32));
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}

void TValueWriter::Text(std::string_view value) {
  // A 255-byte text still fits the one-byte length. At 256 bytes the long form with a four-byte
  // little-endian length is used.
  if (value.size() <= 255) {
    bytes_.push_back(static_cast<char>(kCodeShortText));
    bytes_.push_back(static_cast<char>(value.size()));
  } else {
    const auto n = static_cast<std::uint32_t>(value.size());
    bytes_.push_back(static_cast<char>(kCodeLongText));
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  bytes_.append(value);
}

void TValueWriter::Boolean(bool value) { bytes_.push_back(static_cast<char>(value ? kCodeTrue : kCodeFalse)); }
void TValueWriter::StartList() { bytes_.push_back(static_cast<char>(kCodeStartOfList)); }
void TValueWriter::EndList() { bytes_.push_back(static_cast<char>(kCodeEndOfList)); }
void TValueWriter::Raw(std::string_view bytes) { bytes_.append(bytes); }

void TValueWriter::Value(const TStreamValue& value) {
  switch (value.kind) {
    case TStreamValue::TKind::Integer: Integer(value.integer); break;
    case TStreamValue::TKind::Text: Text(value.text); break;
    case TStreamValue::TKind::Boolean: Boolean(value.boolean); break;
    case TStreamValue::TKind::List:
      StartList();
      for (const auto& item : value.items) Value(item);
      EndList();
      break;
  }
}

// ---- reader ----

int TValueReader::PeekCode() const {
  // Returns -1 at the end of the data, which no code equals, so every typed read fails there.
  if (pos_ >= bytes_.size()) return -1;
  return static_cast<unsigned char>(bytes_[pos_]);
}

bool TValueReader::Raw(std::size_t count, std::string_view& out) {
  // Compared against the remaining size so that pos_ + count cannot overflow; pos_ never passes
  // the size.
  if (count > bytes_.size() - pos_) return false;
  out = bytes_.substr(pos_, count);
  pos_ += count;
  return true;
}

bool TValueReader::Integer(std::int32_t& value) {
  const int code = PeekCode();
  std::size_t width = 0;
  if (code == kCodeInt8) width = 1;
  else if (code == kCodeInt16) width = 2;
  else if (code == kCodeInt32) width = 4;
  else return false;
  if (bytes_.size() - pos_ < 1 + width) return false;
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < width; ++i) {
    raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + 1 + i])) << (8 * i);
  }
  // The casts sign-extend: one byte 0xFF reads as -1, and two bytes 0xFFFF also read as -1.
  if (width == 1) value = static_cast<std::int8_t>(raw);
  else if (width == 2) value = static_cast<std::int16_t>(raw);
  else value = static_cast<std::int32_t>(raw);
  pos_ += 1 + width;
  return true;
}

bool TValueReader::Text(std::string& value) {
  const int code = PeekCode();
  std::size_t header = 0;
  std::uint64_t length = 0;
  if (code == kCodeShortText) {
    if (bytes_.size() - pos_ < 2) return false;
    header = 2;
    length = static_cast<unsigned char>(bytes_[pos_ + 1]);
  } else if (code == kCodeLongText) {
    if (bytes_.size() - pos_ < 5) return false;
    header = 5;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + 1 + i])) << (8 * i);
    }
  } else {
    return false;
  }
  // The `header` bytes are already known to be present, so the subtraction cannot wrap. A length
  // running past the end rejects the value without moving.
  if (length > bytes_.size() - pos_ - header) return false;
  value.assign(bytes_.substr(pos_ + header, static_cast<std::size_t>(length)));
  pos_ += header + static_cast<std::size_t>(length);
  return true;
}

bool TValueReader::Boolean(bool& value) {
  const int code = PeekCode();
  if (code != kCodeFalse && code != kCodeTrue) return false;
  value = code == kCodeTrue;
  ++pos_;
  return true;
}

bool TValueReader::StartList() {
  if (PeekCode() != kCodeStartOfList) return false;
  ++pos_;
  return true;
}

bool TValueReader::EndList() {
  if (PeekCode() != kCodeEndOfList) return false;
  ++pos_;
  return true;
}

bool TValueReader::Value(TStreamValue& value, int depth) {
  const std::size_t start = pos_;
  value = TStreamValue{};
  switch (PeekCode()) {
    case kCodeInt8:
    case kCodeInt16:
    case kCodeInt32:
      value.kind = TStreamValue::TKind::Integer;
      return Integer(value.integer);
    case kCodeShortText:
    case kCodeLongText:
      value.kind = TStreamValue::TKind::Text;
      return Text(value.text);
    case kCodeFalse:
    case kCodeTrue:
      value.kind = TStreamValue::TKind::Boolean;
      return Boolean(value.boolean);
    case kCodeStartOfList: {
      // `depth` counts enclosing lists, so nesting beyond kMaxListDepth fails and the recursion
      // stays bounded.
      if (depth >= kMaxListDepth) return false;
      value.kind = TStreamValue::TKind::List;
      ++pos_;
      // At the end of the data both EndList and the item read fail, so a missing end code ends the
      // loop with false.
      while (!EndList()) {
        TStreamValue item;
        if (!Value(item, depth + 1)) {
          // Rewinds to the opening code, so a failed Value leaves the position where it started.
          pos_ = start;
          return false;
        }
        value.items.push_back(std::move(item));
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- table ----

std::string WriteContainer(const TContainerTable& table) {
  TValueWriter w;
  // Writes the four signature characters without the terminating NUL.
  w.Raw(kSignature);
  w.Integer(kContainerVersion);
  w.StartList();
  for (const auto& f : table.fields) {
    w.Text(f.name);
    w.Text(f.typeName);
    w.Integer(f.size);
    // An empty display name is written as the field name.
    w.Text(f.displayName.empty() ? f.name : f.displayName);
    w.Text(f.editMask);
    w.Integer(f.displayWidth);
    w.Boolean(f.required);
    w.Boolean(f.readOnly);
    w.Text(f.fieldKind);
    w.Text(f.defaultExpression);
  }
  w.EndList();
  w.StartList();
  for (const auto& v : table.indexDefinitions) w.Value(v);
  w.EndList();
  w.StartList();
  for (const auto& record : table.records) {
    w.StartList();
    w.Integer(record.updateStatus);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      // Records shorter than the field list are padded with null cells; cells beyond it are not
      // written. A null cell is only its flag.
      const TContainerCell cell = i < record.cells.size() ? record.cells[i] : TContainerCell::Null();
      w.Boolean(cell.isNull);
      if (cell.isNull) continue;
      if (table.fields[i].IsInteger()) w.Integer(cell.integer);
      else w.Text(cell.bytes);
    }
    w.EndList();
  }
  w.EndList();
  return w.Bytes();
}

namespace {

bool ReadFieldDefinitions(TValueReader& r, TContainerTable& table, std::string* error) {
  if (!r.StartList()) return Fail(error, "field list missing");
  while (!r.EndList()) {
    TContainerField f;
    if (!r.Text(f.name)) return Fail(error, "field name is not a text");
    if (!r.Text(f.typeName)) return Fail(error, "field type is not a text");
    // The remaining eight values are kept when they have the expected form;
    // readers of this format only rely on name and type.
    TStreamValue rest[8];
    // Each of the eight must be a scalar that parses, or the whole stream is rejected. Values of
    // an unexpected kind are accepted but leave the field's default.
    for (auto& v : rest) {
      if (r.PeekCode() == kCodeStartOfList || !r.Value(v)) return Fail(error, "field definition truncated");
    }
    using K = TStreamValue::TKind;
    if (rest[0].kind == K::Integer) f.size = rest[0].integer;
    if (rest[1].kind == K::Text) f.displayName = rest[1].text;
    if (rest[2].kind == K::Text) f.editMask = rest[2].text;
    if (rest[3].kind == K::Integer) f.displayWidth = rest[3].integer;
    if (rest[4].kind == K::Boolean) f.required = rest[4].boolean;
    if (rest[5].kind == K::Boolean) f.readOnly = rest[5].boolean;
    if (rest[6].kind == K::Text) f.fieldKind = rest[6].text;
    if (rest[7].kind == K::Text) f.defaultExpression = rest[7].text;
    table.fields.push_back(std::move(f));
  }
  return true;
}

bool ReadRecords(TValueReader& r, TContainerTable& table, std::string* error) {
  if (!r.StartList()) return Fail(error, "record list missing");
  while (!r.EndList()) {
    if (!r.StartList()) return Fail(error, "record does not start a list");
    TContainerRecord record;
    if (!r.Integer(record.updateStatus)) return Fail(error, "record update status missing");
    record.cells.reserve(table.fields.size());
    for (const auto& field : table.fields) {
      TContainerCell cell;
      if (!r.Boolean(cell.isNull)) return Fail(error, "null flag missing");
      if (!cell.isNull) {
        // The field's type, not the byte code, picks the reader, so an integer stored under a text
        // field fails here.
        const bool ok = field.IsInteger() ? r.Integer(cell.integer) : r.Text(cell.bytes);
        if (!ok) return Fail(error, "field value does not match its type");
      }
      record.cells.push_back(std::move(cell));
    }
    // A record holds exactly an update status, then a null flag and a possible value for each
    // field.
    if (!r.EndList()) return Fail(error, "record has more values than fields");
    table.records.push_back(std::move(record));
  }
  return true;
}

}  // namespace

bool ReadContainer(std::string_view bytes, TContainerTable& table, std::string* error) {
  // Reset first, so after a failure `table` holds only what was read before it.
  table = TContainerTable{};
  TValueReader r(bytes);
  std::string_view signature;
  if (!r.Raw(4, signature) || signature != kSignature) return Fail(error, "not a table stream");
  // Files of the first version have no version value: the field list follows.
  if (r.PeekCode() == kCodeStartOfList) {
    table.version = kContainerVersionWithoutMarker;
  } else if (!r.Integer(table.version)) {
    return Fail(error, "version missing");
  }
  if (!ReadFieldDefinitions(r, table, error)) return false;
  TStreamValue indexes;
  // Read as one Value and kept as its items without further checks.
  if (r.PeekCode() != kCodeStartOfList || !r.Value(indexes)) return Fail(error, "index list malformed");
  table.indexDefinitions = std::move(indexes.items);
  // Nothing after the record list is checked, so trailing bytes are ignored.
  return ReadRecords(r, table, error);
}

}  // namespace qmk::config
