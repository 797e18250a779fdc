/*
 * Checks ISO 9660 and Joliet volume layout in the order the engine requires: entries are added,
 * iso::ComputeLayout assigns sectors to descriptors, path tables, directories and file data, and
 * iso::BuildHeader serializes everything before fileDataStart into b.header. Tests read the header
 * back through Sector and ReadRecords and compare raw bytes at fixed descriptor offsets. The cases
 * cover optional trees, sector boundaries, sort orders, name mapping, multi-extent files, session
 * offsets, and a stale layout.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <cstring>

#include "engine/iso/header.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/layout.h"
#include "engine_test_util.h"

using namespace qmk::engine;
using qmk::test::FindRecord;
using qmk::test::ReadRecords;

namespace {

// Builds a file entry from a synthetic find record with no source on disk. It flags a failed add
// and returns the entry pointer regardless.
TFileEntry* AddEntry(TImageBuilder& b, TDirEntry* dir, const std::u16string& name, uint64_t size) {
  TAddResult r = CreateEntry(b, dir, FindRecord(name, size), true, 0, nullptr);
  EXPECT_TRUE(r.Added());
  return r.entry;
}

const uint8_t* Sector(const TImageBuilder& b, uint32_t s) { return b.header.data() + s * 2048ull; }

// Reads the primary root directory across its full size, including every sector it spans.
std::vector<qmk::test::TRecord> PrimaryRoot(const TImageBuilder& b) {
  return ReadRecords(Sector(b, b.layout.primaryDirStart), b.root->primarySize);
}

// Sector order: 16 primary, 17 Joliet, 18 terminator, 19–22 the L and M tables of both trees, 23
// and 24 the two root directories. Sectors 25–149 are padding (125 sectors), so file data starts
// at 150.
TEST(IsoLayout, OneFileVolumeIsLaidOutSectorBySector) {
  TImageBuilder b;
  AddEntry(b, b.root, u"a.txt", 100);
  EXPECT_EQ(iso::ComputeLayout(b), 151u);
  const TLayout& L = b.layout;
  EXPECT_EQ(L.primaryPathTableL, 19u);
  EXPECT_EQ(L.primaryPathTableM, 20u);
  EXPECT_EQ(L.jolietPathTableL, 21u);
  EXPECT_EQ(L.jolietPathTableM, 22u);
  EXPECT_EQ(L.primaryDirStart, 23u);
  EXPECT_EQ(L.jolietDirStart, 24u);
  EXPECT_EQ(L.padCount, 150 - 25);
  EXPECT_EQ(L.fileDataStart, 150u);
  EXPECT_EQ(L.volumeSize, 160u);

  ASSERT_TRUE(iso::BuildHeader(b));
  ASSERT_EQ(b.header.size(), 150u * 2048);
  const uint8_t* pvd = Sector(b, 16);
  EXPECT_EQ(pvd[0], 1);
  EXPECT_EQ(0, std::memcmp(pvd + 1, "CD001", 5));
  // Both-endian fields: the volume size appears little-endian at 80 and big-endian at 84.
  EXPECT_EQ(qmk::test::Le32(pvd + 80), 160u);
  EXPECT_EQ(qmk::test::Be32(pvd + 84), 160u);
  EXPECT_EQ(pvd[88], 0);  // no escape sequence in the primary descriptor
  EXPECT_EQ(qmk::test::Le32(pvd + 140), 19u);
  EXPECT_EQ(qmk::test::Be32(pvd + 148), 20u);
  EXPECT_EQ(qmk::test::Le32(pvd + 156 + 2), 23u);
  EXPECT_EQ(pvd[881], 1);
  const uint8_t* svd = Sector(b, 17);
  EXPECT_EQ(svd[0], 2);
  // The escape sequence %/@ marks the supplementary descriptor as Joliet.
  EXPECT_EQ(svd[88], 0x25);
  EXPECT_EQ(svd[89], 0x2F);
  EXPECT_EQ(svd[90], 0x40);
  EXPECT_EQ(qmk::test::Le32(svd + 156 + 2), 24u);
  EXPECT_EQ(Sector(b, 18)[0], 255);

  auto primary = PrimaryRoot(b);
  // Three records: ".", ".." and the file. The primary name has no version suffix, and the Joliet
  // name is stored big-endian UTF-16.
  ASSERT_EQ(primary.size(), 3u);
  EXPECT_EQ(primary[2].name, "A.TXT");
  EXPECT_EQ(primary[2].extent, 150u);
  EXPECT_EQ(primary[2].dataLength, 100u);
  auto joliet = ReadRecords(Sector(b, 24), b.root->jolietSize);
  ASSERT_EQ(joliet.size(), 3u);
  EXPECT_EQ(joliet[2].name, std::string("\0a\0.\0t\0x\0t", 10));
}

// Each extra descriptor moves the tables down one sector; Joliet also adds its two path tables.
// None: tables at 18, dirs at 20. The 1999 tree only: 19 and 21. Both: 20 and 24. With the 1999
// tree the primary names keep their case, and sector 17 holds a type-2 descriptor with version 2.
TEST(IsoLayout, OptionalTreesMoveTheTables) {
  struct TCase {
    bool joliet, iso1999;
    uint32_t pathL, dirStart;
    std::string name;
  };
  const TCase cases[] = {
      {false, false, 18, 20, "A.TXT"},
      {true, true, 20, 24, "a.txt"},
      {false, true, 19, 21, "a.txt"},
  };
  for (const auto& c : cases) {
    TImageBuilder b;
    b.joliet = c.joliet;
    b.iso1999 = c.iso1999;
    AddEntry(b, b.root, u"a.txt", 1);
    iso::ComputeLayout(b);
    EXPECT_EQ(b.layout.primaryPathTableL, c.pathL);
    EXPECT_EQ(b.layout.primaryDirStart, c.dirStart);
    ASSERT_TRUE(iso::BuildHeader(b));
    EXPECT_EQ(PrimaryRoot(b)[2].name, c.name);
    if (c.iso1999) {
      const uint8_t* evd = Sector(b, 17);
      EXPECT_EQ(evd[0], 2);
      EXPECT_EQ(evd[6], 2);
      EXPECT_EQ(evd[881], 2);
    }
  }
}

// Each record is 33 + 13 = 46 bytes after the two 34-byte dot records (68 bytes). The 43rd file
// sits at 68 + 42 × 46 = 2000 and ends at 2046. The 44th would end at 2092, so it moves to 2048
// and the directory grows to 4096 bytes.
TEST(IsoLayout, RecordsNeverSpanTwoSectors) {
  TImageBuilder b;
  for (int i = 0; i < 60; ++i) {
    char16_t name[16];
    for (int k = 0; k < 12; ++k) name[k] = u'A' + (i + k) % 26;
    name[12] = u'0' + i % 10;
    AddEntry(b, b.root, std::u16string(name, 13) + u".dat", 1);
  }
  // Short names "XXXXXXXXXXXX." are 13 bytes: 46-byte records.
  iso::ComputeLayout(b);
  EXPECT_EQ(b.root->primarySize, 4096u);
  ASSERT_TRUE(iso::BuildHeader(b));
  auto records = PrimaryRoot(b);
  ASSERT_EQ(records.size(), 62u);
  EXPECT_EQ(records[44].offset, 68u + 42 * 46);  // the 43rd entry ends at 2046
  EXPECT_EQ(records[45].offset, 2048u);
}

// The folders are created in the order b, a, b\c. dirsB orders them by parent and then name (root,
// a, b, c), so c gets number 4. Directory sectors still follow creation order, which is why b
// comes before a.
TEST(IsoLayout, PathTableOrderIsByParentThenNameWhileDirectoriesKeepCreationOrder) {
  TImageBuilder b;
  TDirEntry* bdir = CreateFolder(b, u"\\", u"b");
  TDirEntry* adir = CreateFolder(b, u"\\", u"a");
  TDirEntry* inner = CreateFolder(b, u"\\b", u"c");
  iso::ComputeLayout(b);
  ASSERT_EQ(b.dirsB.size(), 4u);
  EXPECT_EQ(b.dirsB[1], adir);
  EXPECT_EQ(b.dirsB[2], bdir);
  EXPECT_EQ(b.dirsB[3], inner);
  EXPECT_EQ(inner->number, 4);
  EXPECT_LT(bdir->primarySector, adir->primarySector);
  ASSERT_TRUE(iso::BuildHeader(b));
  const uint8_t* table = Sector(b, b.layout.primaryPathTableL);
  // root (10 bytes), "A" (10), "B" (10), then "C" whose parent is B = 3.
  EXPECT_EQ(table[10 + 8], 'A');
  // Each one-letter record is 8 header bytes plus a name padded to even length, 10 bytes in all.
  // The parent number sits at offset 6, little-endian in the L table and big-endian in the M
  // table, so its low byte is at 7 there.
  EXPECT_EQ(table[30 + 8], 'C');
  EXPECT_EQ(table[30 + 6], 3);
  const uint8_t* mtable = Sector(b, b.layout.primaryPathTableM);
  EXPECT_EQ(mtable[30 + 7], 3);
}

// The sort key is the short name (A.TXT, B.TXT, C.TXT), so a.txt comes first and the given case
// does not matter.
TEST(IsoLayout, FolderListsSortByShortNameWithEqualNamesReversed) {
  TImageBuilder b;
  TFileEntry* first = AddEntry(b, b.root, u"b.txt", 1);
  AddEntry(b, b.root, u"a.txt", 1);
  TFileEntry* upper = AddEntry(b, b.root, u"C.TXT", 1);
  iso::SortTree(b);
  ASSERT_EQ(b.root->entries.size(), 3u);
  EXPECT_EQ(b.root->entries[1], first);
  EXPECT_EQ(b.root->entries[2], upper);

  // Entries whose short names are equal end in reverse insertion order.
  TImageBuilder twins;
  auto d1 = FindRecord(u"one", 1), d2 = FindRecord(u"two", 1);
  d1.alternateName = d2.alternateName = u"SAME.TXT";
  TFileEntry* e1 = CreateEntry(twins, twins.root, d1, true, 0, nullptr).entry;
  TFileEntry* e2 = CreateEntry(twins, twins.root, d2, true, 0, nullptr).entry;
  iso::SortTree(twins);
  EXPECT_EQ(twins.root->entries[0], e2);
  EXPECT_EQ(twins.root->entries[1], e1);
}

// Without Joliet, only the primary names exist. The second and later long names that map to the
// same short name get ~1, ~2 in place of stem characters, and every result stays within 14 bytes.
TEST(IsoLayout, CollidingPrimaryNamesAreMadeUnique) {
  TImageBuilder b;
  b.joliet = false;
  AddEntry(b, b.root, u"holiday-photos-2019.zip", 1);  // HOLIDAY_PHOT.
  AddEntry(b, b.root, u"holiday-photos-2020.zip", 1);
  AddEntry(b, b.root, u"holiday-photos-2021.zip", 1);
  CreateFolder(b, u"\\", u"Documents 2019");  // DOCUMENTS_2
  CreateFolder(b, u"\\", u"Documents 2020");
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  std::set<std::string> names;
  for (const auto& r : PrimaryRoot(b)) {
    if (r.name.size() > 1) {
      EXPECT_LE(r.name.size(), 14u);
      names.insert(r.name);
    }
  }
  // Only d-characters: "-" and " " of the short names become "_".
  EXPECT_EQ(names, (std::set<std::string>{"HOLIDAY_PHOT.", "HOLIDAY_PH~1.", "HOLIDAY_PH~2.",
                                          "DOCUMENTS_2", "DOCUMENTS~1"}));
  // The path table names the folder as its directory record does.
  const uint8_t* table = Sector(b, b.layout.primaryPathTableL);
  // DOCUMENTS_2 sorts before DOCUMENTS~1 because '_' is below '~'. The root's 10-byte path record
  // comes first, so the first name is at 10 + 8 = 18. That record is 8 + 11 = 19 bytes, padded to
  // 20, which puts the next name at 38.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 18), 11), "DOCUMENTS_2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 18 + 20), 11), "DOCUMENTS~1");
}

// Disallowed characters become '_' and letters are upper-cased. The volume identifier keeps spaces
// and is padded with spaces to 32 bytes. In file and folder names, spaces and inner dots also
// become '_'. Names with a newline, NUL or DEL are refused at creation.
TEST(IsoLayout, NamesAndIdentifiersHoldOnlyWhatTheStandardAllows) {
  TImageBuilder b;
  b.volumeId8 =
      "my\x01"
      "disc\xFC 7";
  b.volumeId16 = u"my\u0001disc";
  AddEntry(b, b.root, u"\u00FCber 1.a.txt", 1);
  CreateFolder(b, u"\\", u"new.folder");
  // No name on a disc carries NUL or control characters.
  const std::u16string bad[] = {u"line\nbreak.txt", std::u16string(u"nul\0.txt", 7), u"del\u007F"};
  for (const auto& name : bad) {
    EXPECT_FALSE(CreateEntry(b, b.root, FindRecord(name, 1), true, 0, nullptr).Added());
  }
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  std::set<std::string> names;
  for (const auto& r : PrimaryRoot(b)) names.insert(r.name);
  EXPECT_EQ(names,
            (std::set<std::string>{std::string(1, '\0'), "\x01", "_BER_1_A.TXT", "NEW_FOLDER"}));
  const uint8_t* pvd = Sector(b, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 40), 32),
            "MY_DISC_ 7" + std::string(22, ' '));
  const uint8_t* svd = Sector(b, 17);
  auto be16 = [](const uint8_t* p) { return static_cast<char16_t>(p[0] << 8 | p[1]); };
  EXPECT_EQ(be16(svd + 40 + 4), u'_');
  EXPECT_EQ(be16(svd + 40 + 30), u' ');
  // The root record and every "." and ".." carry a real date.
  const uint8_t* dir = Sector(b, b.layout.primaryDirStart);
  for (const uint8_t* record : {pvd + 156, svd + 156, dir, dir + 34}) {
    // Byte 18 of a directory record holds years since 1900, so at least 100 means a date from 2000
    // on. Bytes 19 and 20 are the month and day, which are never zero.
    EXPECT_GE(record[18], 100) << "year since 1900";
    EXPECT_GE(record[19], 1);
    EXPECT_GE(record[20], 1);
  }
}

// Each 156-character name is cut to 110 characters (220 bytes), and ".flac" stays as the last 10
// bytes. The two cut names must still differ.
TEST(IsoLayout, JolietNamesOver110CharactersAreCutUniquelyKeepingTheExtension) {
  TImageBuilder b;
  std::u16string stem(150, u'x');
  AddEntry(b, b.root, stem + u"1.flac", 1);
  AddEntry(b, b.root, stem + u"2.flac", 1);
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  auto joliet = ReadRecords(Sector(b, b.layout.jolietDirStart), b.root->jolietSize);
  ASSERT_EQ(joliet.size(), 4u);
  std::set<std::string> names;
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(joliet[i].name.size(), 220u);
    EXPECT_EQ(joliet[i].name.substr(210), std::string("\0.\0f\0l\0a\0c", 10));
    names.insert(joliet[i].name);
  }
  EXPECT_EQ(names.size(), 2u);
}

// One extent's 32-bit length cannot hold 4 GiB, so such a file needs 2 records and a 9 GiB file
// needs 3. Every record but the last sets flag 0x80. Each part starts where the previous one's
// sectors end. An empty file gets one record with extent 0.
TEST(IsoLayout, EmptyFilesHaveNoExtentAndLargeFilesTakeSeveralRecords) {
  TImageBuilder b;
  AddEntry(b, b.root, u"empty", 0);
  AddEntry(b, b.root, u"exact4g.bin", 4294967296ull);
  AddEntry(b, b.root, u"huge.bin", 9ull << 30);
  AddEntry(b, b.root, u"small.bin", 2049);
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  for (bool joliet : {false, true}) {
    auto records = joliet ? ReadRecords(Sector(b, b.layout.jolietDirStart), b.root->jolietSize)
                          : PrimaryRoot(b);
    std::map<std::string, std::vector<qmk::test::TRecord>> byName;
    for (size_t i = 2; i < records.size(); ++i) byName[records[i].name].push_back(records[i]);
    ASSERT_EQ(byName.size(), 4u);
    for (auto& [name, parts] : byName) {
      uint64_t total = 0;
      for (size_t k = 0; k < parts.size(); ++k) {
        total += parts[k].dataLength;
        EXPECT_EQ((parts[k].flags & 0x80) != 0, k + 1 < parts.size());
        if (k > 0) {
          EXPECT_EQ(parts[k].extent, parts[k - 1].extent + parts[k - 1].dataLength / 2048);
        }
      }
      if (parts.size() == 1 && parts[0].dataLength == 0) {
        EXPECT_EQ(parts[0].extent, 0u);
      }
      if (total == 4294967296ull) {
        EXPECT_EQ(parts.size(), 2u);
      }
      if (total == (9ull << 30)) {
        EXPECT_EQ(parts.size(), 3u);
      }
    }
  }
}

// The offsets are set after ComputeLayout and are read only by BuildHeader. Every address gains
// 5000: volume size 160 → 5160, L table 19 → 5019, file 150 → 5150, root 23 → 5023.
TEST(IsoLayout, SessionStartShiftsEveryAddressAndTheVolumeSpace) {
  TImageBuilder b;
  AddEntry(b, b.root, u"a.txt", 10);
  iso::ComputeLayout(b);
  b.layout.sessionStart = 5000;
  b.layout.volumeSpaceBase = 5000;
  ASSERT_TRUE(iso::BuildHeader(b));
  const uint8_t* pvd = Sector(b, 16);
  EXPECT_EQ(qmk::test::Le32(pvd + 80), 5160u);
  EXPECT_EQ(qmk::test::Le32(pvd + 140), 5019u);
  EXPECT_EQ(PrimaryRoot(b)[2].extent, 5150u);
  EXPECT_EQ(PrimaryRoot(b)[0].extent, 5023u);
}

// BuildHeader refuses to run before any layout, leaving the header empty. Adding an entry after
// ComputeLayout makes that layout stale, and BuildHeader refuses it too.
TEST(IsoLayout, HeaderNeedsAValidLayout) {
  TImageBuilder b;
  AddEntry(b, b.root, u"a.txt", 10);
  EXPECT_FALSE(iso::BuildHeader(b));
  EXPECT_TRUE(b.header.empty());
  iso::ComputeLayout(b);
  AddEntry(b, b.root, u"b.txt", 10);  // any addition invalidates it
  EXPECT_FALSE(iso::BuildHeader(b));
}

}  // namespace
