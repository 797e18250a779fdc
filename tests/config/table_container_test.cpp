/*
 * Tests the binary table container: WriteContainer and ReadContainer for whole tables,
 * TValueWriter and TValueReader for single values. Expected output is built by hand from a type
 * byte followed by the value, so the layout is checked byte for byte and not only through round
 * trips. The reader must reject every truncated prefix and each malformed input listed at the end.
 */
#include "config/table_container.h"

#include <gtest/gtest.h>

using namespace qmk::config;

namespace {

// Each int is narrowed to one char, so byte lists can be written as numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The one length byte only fits texts of up to 255 bytes; the test of the long form shows where
// the writer switches.
std::string ShortText(const std::string& s) { return Bytes({0x06, static_cast<int>(s.size())}) + s; }

// One memo field definition as the table writes it.
std::string MemoField(const std::string& name) {
  return ShortText(name) + ShortText("Memo") + Bytes({0x02, 0x00}) + ShortText(name) + ShortText("") +
         Bytes({0x02, 0x00, 0x08, 0x08}) + ShortText("Data") + ShortText("");
}

// The second record's empty value exercises the null form of a memo cell.
TContainerTable ConfigLikeTable() {
  TContainerTable t;
  t.fields.push_back({"C", "Memo"});
  t.fields.push_back({"A", "Memo"});
  TContainerRecord r;
  r.cells = {TContainerCell::Text("0.4"), TContainerCell::Text("ENGLISH")};
  t.records.push_back(r);
  r.cells = {TContainerCell::Text("1.30"), TContainerCell::Text("")};
  t.records.push_back(r);
  return t;
}

}  // namespace

// Any change in how fields or records are encoded breaks this exact comparison.
TEST(TableContainer, WritesTheDocumentedLayoutByteForByte) {
  const std::string expected = std::string("TPF0") + Bytes({0x03, 0xFB, 0x00}) +  // version 251
                               Bytes({0x01}) + MemoField("C") + MemoField("A") + Bytes({0x00}) +
                               Bytes({0x01, 0x00}) +  // no index definitions
                               Bytes({0x01}) +        // records
                               Bytes({0x01, 0x02, 0x00, 0x08}) + ShortText("0.4") + Bytes({0x08}) +
                               ShortText("ENGLISH") + Bytes({0x00}) +
                               // an empty memo is a null field: true, no value
                               Bytes({0x01, 0x02, 0x00, 0x08}) + ShortText("1.30") + Bytes({0x09, 0x00}) +
                               Bytes({0x00});
  EXPECT_EQ(WriteContainer(ConfigLikeTable()), expected);
}

// The cases show three widths: type 0x02 with one byte for -128 to 127, 0x03 with two
// little-endian bytes up to the 16-bit range, and 0x04 with four bytes beyond, so 251 needs FB 00
// and 32768 needs four bytes.
TEST(TableContainer, IntegersTakeTheSmallestForm) {
  struct TCase {
    std::int32_t value;
    std::string bytes;
  };
  const TCase cases[] = {
      {0, Bytes({0x02, 0x00})},
      {127, Bytes({0x02, 0x7F})},
      {-128, Bytes({0x02, 0x80})},
      {128, Bytes({0x03, 0x80, 0x00})},
      {251, Bytes({0x03, 0xFB, 0x00})},
      {-32768, Bytes({0x03, 0x00, 0x80})},
      {32768, Bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
      {-2147483647 - 1, Bytes({0x04, 0x00, 0x00, 0x00, 0x80})},
  };
  for (const auto& c : cases) {
    TValueWriter w;
    w.Integer(c.value);
    EXPECT_EQ(w.Bytes(), c.bytes) << c.value;
    TValueReader r(c.bytes);
    std::int32_t back = 0;
    ASSERT_TRUE(r.Integer(back));
    EXPECT_EQ(back, c.value);
    // The reader must consume exactly the bytes the writer produced.
    EXPECT_TRUE(r.AtEnd());
  }
}

// 255 bytes still fit the short form; 256 switch to type 0x0C with a four-byte length 00 01 00 00,
// making 5 + 256 bytes in all.
TEST(TableContainer, TextsLongerThan255BytesUseTheLongForm) {
  TValueWriter w;
  w.Text(std::string(255, 'a'));
  EXPECT_EQ(w.Bytes().substr(0, 2), Bytes({0x06, 0xFF}));
  TValueWriter w2;
  w2.Text(std::string(256, 'b'));
  EXPECT_EQ(w2.Bytes().substr(0, 5), Bytes({0x0C, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(w2.Bytes().size(), 5u + 256u);
  TValueReader r(w2.Bytes());
  std::string back;
  ASSERT_TRUE(r.Text(back));
  EXPECT_EQ(back, std::string(256, 'b'));
}

TEST(TableContainer, RoundTripsIntegerAndBlobFieldsWithBinaryBytes) {
  TContainerTable t;
  t.fields.push_back({"C", "Integer"});
  t.fields.push_back({"A", "Blob"});
  std::string blob(1000, '\0');
  // i * 7 for 1000 values runs through every byte value, zero included, since 7 shares no factor
  // with 256.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  TContainerRecord r1;
  r1.cells = {TContainerCell::Integer(1), TContainerCell::Text(blob)};
  TContainerRecord r2;
  r2.cells = {TContainerCell::Integer(-70000), TContainerCell::Null()};
  t.records = {r1, r2};

  TContainerTable back;
  std::string error;
  ASSERT_TRUE(ReadContainer(WriteContainer(t), back, &error)) << error;
  EXPECT_EQ(back.version, kContainerVersion);
  ASSERT_EQ(back.fields.size(), 2u);
  EXPECT_EQ(back.fields[0].typeName, "Integer");
  EXPECT_EQ(back.fields[1].displayName, "A");
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[0].cells[0].integer, 1);
  EXPECT_EQ(back.records[0].cells[1].bytes, blob);
  EXPECT_EQ(back.records[1].cells[0].integer, -70000);
  EXPECT_TRUE(back.records[1].cells[1].isNull);
  // FieldIndex finds "A" from "a", so field names match ignoring case.
  EXPECT_EQ(back.FieldIndex("a"), 1);
}

TEST(TableContainer, FilesWithoutTheVersionAreVersion100) {
  std::string bytes = WriteContainer(ConfigLikeTable());
  // The three bytes after "TPF0" are the version marker; without them the file still reads.
  bytes.erase(4, 3);
  TContainerTable back;
  ASSERT_TRUE(ReadContainer(bytes, back));
  EXPECT_EQ(back.version, kContainerVersionWithoutMarker);
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[0].cells[1].bytes, "ENGLISH");
}

TEST(TableContainer, KeepsIndexDefinitionsItDoesNotUnderstand) {
  TContainerTable t = ConfigLikeTable();
  TStreamValue index;
  index.kind = TStreamValue::TKind::List;
  index.items.push_back(TStreamValue{TStreamValue::TKind::Text, 0, "IDX", false, {}});
  t.indexDefinitions.push_back(index);
  const std::string bytes = WriteContainer(t);
  TContainerTable back;
  ASSERT_TRUE(ReadContainer(bytes, back));
  // Index definitions are kept as raw TStreamValue lists and written back unchanged, so the second
  // output equals the first.
  EXPECT_EQ(WriteContainer(back), bytes);
}

TEST(TableContainer, RejectsEveryTruncationAndBadInput) {
  const std::string good = WriteContainer(ConfigLikeTable());
  TContainerTable back;
  // Every shorter prefix, the empty string included, must fail.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(ReadContainer(good.substr(0, n), back)) << "prefix of " << n << " bytes";
  }
  struct TCase {
    const char* what;
    std::string bytes;
  };
  std::string huge = good;
  // A text length far beyond the end of the input.
  const std::size_t at = good.find(ShortText("ENGLISH"));
  // The two-byte short header of "ENGLISH" becomes a long-form header whose length lies far past
  // the input.
  huge.replace(at, 2, Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0x7F}));
  // After the signature, 100000 bytes of 0x01 open list after list; the reader must fail rather
  // than follow the nesting.
  std::string deep = "TPF0" + Bytes({0x01, 0x00}) + std::string(100000, '\x01');
  const TCase bad[] = {
      {"signature", "TPFX" + good.substr(4)},
      {"unknown type code", good.substr(0, 7) + Bytes({0x07}) + good.substr(8)},
      {"length past the end", huge},
      {"deep nesting", deep},
  };
  for (const auto& c : bad) EXPECT_FALSE(ReadContainer(c.bytes, back)) << c.what;
}
