/*
 * Tests TConfigTable, the ordered list of key/value records behind the configuration file: case
 * handling of keys, duplicate keys read from a container, the bool and integer parsing rules,
 * conversion of older single-byte text and refusal of streams that lack its two fields. Round
 * trips go through Save and Load, and a TContainerTable with fields "C" and "A" is built by hand
 * where a file with content the table itself never writes is needed.
 */
#include "config/config_table.h"

#include <gtest/gtest.h>

using namespace qmk::config;

// Keys are stored upper-cased, and a write whose key matches an existing one ignoring case
// overwrites that record in its place, so four writes leave three records with ABC.X second.
TEST(ConfigTable, KeysAreUpperCasedMatchedIgnoringCaseAndEditedInPlace) {
  TConfigTable t;
  t.WriteKey("1.5", "32");
  t.WriteKey("abc.x", "1");
  t.WriteKey("ABC.X", "2");  // edits the existing record
  t.WriteKey("0.4", "GERMAN");
  ASSERT_EQ(t.Records().size(), 3u);
  EXPECT_EQ(t.Records()[1].first, "ABC.X");
  EXPECT_EQ(t.Records()[1].second, "2");
  std::string v;
  EXPECT_TRUE(t.ReadKey("Abc.x", v));
  EXPECT_EQ(v, "2");
  EXPECT_FALSE(t.ReadKey("9.9", v));
}

// With two records of the same key, reads and writes reach only the first, while Save keeps both,
// so GERMAN survives in the second record.
TEST(ConfigTable, LookupTakesTheFirstMatchingRecordOfAFile) {
  TContainerTable c;
  c.fields = {{"C", "Memo"}, {"A", "Memo"}};
  for (auto [k, v] : {std::pair{"0.4", "FRENCH"}, std::pair{"0.4", "GERMAN"}}) {
    TContainerRecord r;
    r.cells = {TContainerCell::Text(k), TContainerCell::Text(v)};
    c.records.push_back(r);
  }
  TConfigTable t;
  ASSERT_TRUE(t.Load(WriteContainer(c)));
  std::string v;
  ASSERT_TRUE(t.ReadKey("0.4", v));
  EXPECT_EQ(v, "FRENCH");
  t.WriteKey("0.4", "DUTCH");
  TConfigTable back;
  ASSERT_TRUE(back.Load(t.Save()));
  ASSERT_EQ(back.Records().size(), 2u);
  EXPECT_EQ(back.Records()[0].second, "DUTCH");
  EXPECT_EQ(back.Records()[1].second, "GERMAN");
}

// Only "1" reads as true; "yes" and "true" read as false yet still succeed, and ReadInt fails on
// trailing text, a value past the int range, a leading space or a missing key, leaving the output
// at 5.
TEST(ConfigTable, BooleanAndIntegerRules) {
  TConfigTable t;
  t.WriteKey("a", "1");
  t.WriteKey("b", "yes");
  t.WriteKey("c", "true");
  t.WriteKey("d", "-42");
  t.WriteKey("e", "12abc");
  t.WriteKey("f", "99999999999");
  t.WriteKey("g", " 7");
  bool flag = false;
  EXPECT_TRUE(t.ReadBool("a", flag) && flag);
  EXPECT_TRUE(t.ReadBool("b", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(t.ReadBool("c", flag));
  EXPECT_FALSE(flag);
  int n = 5;
  EXPECT_TRUE(t.ReadInt("d", n));
  EXPECT_EQ(n, -42);
  for (const char* key : {"e", "f", "g", "missing"}) {
    n = 5;
    EXPECT_FALSE(t.ReadInt(key, n)) << key;
    EXPECT_EQ(n, 5) << key;
  }
  t.WriteBool("h", true);
  t.WriteInt("i", -3);
  std::string v;
  EXPECT_TRUE(t.ReadKey("h", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(t.ReadKey("i", v));
  EXPECT_EQ(v, "-3");
}

// A stored byte 0xE9 comes back from Load as the two UTF-8 bytes C3 A9.
TEST(ConfigTable, AnsiTextFromOlderFilesReadsAsWindows1252) {
  TConfigTable t;
  t.WriteKey("1.31", "Beyonc\xE9");  // the stored byte of a Windows file
  TConfigTable back;
  ASSERT_TRUE(back.Load(t.Save()));
  std::string v;
  ASSERT_TRUE(back.ReadKey("1.31", v));
  EXPECT_EQ(v, "Beyonc\xC3\xA9");
}

// A failed Load, on foreign fields or on garbage, leaves the records already in the table.
TEST(ConfigTable, RefusesStreamsWithoutItsFieldsAndKeepsContent) {
  TConfigTable t;
  t.WriteKey("0.4", "GERMAN");
  TContainerTable other;
  other.fields = {{"X", "Memo"}};
  EXPECT_FALSE(t.Load(WriteContainer(other)));
  EXPECT_FALSE(t.Load("garbage"));
  std::string v;
  EXPECT_TRUE(t.ReadKey("0.4", v));
}
