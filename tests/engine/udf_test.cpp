// The UDF bridge: fixed structures, the file entry area and its walk, names,
// large files, imported files and the closing anchor in the stream, for a
// first session and for one that starts further on the disc.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "engine/component/disc_forge_pro.h"
#include "engine/iso/header.h"
#include "engine/iso/layout.h"
#include "engine/udf/udf_bridge.h"
#include "engine/udf/udf_primitives.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"
#include "stream_runner.h"
#include "udf_test_util.h"

using namespace qmk::engine;
using qmk::test::FindRecord;
using qmk::test::TagIs;
using qmk::test::U16;
using qmk::test::U32;
using qmk::test::U64;

namespace {

// Adds a file record to dir, imported at importedSector when that is nonzero, and flags a test
// failure if it was not added.
TFileEntry* AddEntry(TImageBuilder& b, TDirEntry* dir, const std::u16string& name, uint64_t size,
                     uint32_t importedSector = 0) {
  TAddResult r = CreateEntry(b, dir, FindRecord(name, size), true, importedSector, nullptr);
  EXPECT_TRUE(r.Added());
  return r.entry;
}

// Adds a folder under parent and flags a test failure when it is refused.
TDirEntry* AddFolder(TImageBuilder& b, TDirEntry* parent, const std::u16string& name) {
  TDirEntry* d = AddFolderEntry(b, parent, FindRecord(name, 0, true));
  EXPECT_NE(d, nullptr);
  return d;
}

// Sector s of the built header. The header buffer starts at session-relative sector 0, with 2048
// bytes per sector.
const uint8_t* Sector(const TImageBuilder& b, uint32_t s) {
  return b.header.data() + s * 2048ull;
}

// The whole file entry area, generated.
std::vector<uint8_t> Area(const TImageBuilder& b) {
  // Generates the file entry area, entrySectors sectors long, into a fresh buffer starting at its
  // first sector.
  std::vector<uint8_t> out(b.udf.entrySectors * 2048ull);
  udf::UDFGenerateEntries(b, 0, b.udf.entrySectors, out.data());
  return out;
}

const uint8_t* AreaSector(const TImageBuilder& b, const std::vector<uint8_t>& area,
                          uint32_t sessionSector) {
  // Area buffers start at entryAreaStart, so a session sector is turned into an offset from there.
  return area.data() + (sessionSector - b.udf.entryAreaStart) * 2048ull;
}

// The parameter is the session start sector T: 0 for a first session and 5000 for a later one.
class UdfSession : public ::testing::TestWithParam<uint32_t> {};

TEST_P(UdfSession, FixedStructuresSitAtTheirSectorsWithValidTags) {
  // The layout is computed before T is set, so the sector numbers from ComputeLayout are the same
  // for both values. Only the tags and addresses that BuildHeader writes move by T.
  const uint32_t T = GetParam();
  TImageBuilder b;
  b.udfBridge = true;
  b.volumeId16 = u"A volume name longer than fifteen";
  AddEntry(b, b.root, u"a.txt", 100);
  AddEntry(b, AddFolder(b, b.root, u"sub"), u"b.txt", 5000);
  const uint32_t count = iso::ComputeLayout(b);
  const TLayout& L = b.layout;
  EXPECT_EQ(count, L.totalFileSectors + L.fileDataStart + 1);
  EXPECT_EQ(L.primaryPathTableL, 259u);
  b.layout.sessionStart = T;
  ASSERT_TRUE(iso::BuildHeader(b));
  // The header stops where the file entry area begins, since that area is generated apart.
  ASSERT_EQ(b.header.size(), b.udf.entryAreaStart * 2048ull);

  // The recognition sequence follows the ISO 9660 terminator at 18. Each of its three descriptors
  // has type 0, its five-letter identifier and version 1.
  EXPECT_EQ(Sector(b, 18)[0], 255);  // ISO 9660 terminator
  const char* recognition[] = {"BEA01", "NSR02", "TEA01"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Sector(b, 19 + i)[0], 0);
    EXPECT_EQ(0, std::memcmp(Sector(b, 19 + i) + 1, recognition[i], 5));
    EXPECT_EQ(Sector(b, 19 + i)[6], 1);
  }
  // These sectors lie between the UDF structures and must stay all zero.
  for (uint32_t s : {22u, 31u, 38u, 47u, 54u, 63u, 66u, 255u}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Sector(b, s)), 2048),
              std::string(2048, '\0'))
        << s;
  }

  // Main volume descriptor sequence at 32–37 and reserve at 48–53, in this order of tag
  // identifiers. Each tag records its absolute sector T + s.
  const uint16_t sequence[] = {1, 6, 5, 7, 4, 8};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(TagIs(Sector(b, 32 + i), sequence[i], T + 32 + i));
    EXPECT_TRUE(TagIs(Sector(b, 48 + i), sequence[i], T + 48 + i));
    // The reserve sequence repeats the main one.
    EXPECT_EQ(0, std::memcmp(Sector(b, 32 + i) + 16, Sector(b, 48 + i) + 16, 2032)) << i;
  }
  // The partition begins at absolute sector 257 and runs up to the sector before the volume's last
  // one. That gives T + volumeSize - 1 - 257. So for T = 5000 the partition also spans the earlier
  // session.
  const uint32_t partitionLength = T + L.volumeSize - 258;
  const uint8_t* pvd = Sector(b, 32);
  EXPECT_EQ(pvd[24], 16);
  // The volume identifier is stored with compression byte 16, then 2 bytes per character: 1 + 2*15
  // = 31, the length recorded in the field's last byte.
  EXPECT_EQ(pvd[55], 31);  // 15 characters of the volume name
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 24), 31),
            qmk::test::Wide(u"A volume name l"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 72), 9),
            "\x08"
            "0CFE90CB");
  EXPECT_EQ(pvd[199], 9);
  const uint8_t* lvd = Sector(b, 33);
  EXPECT_EQ(U32(lvd + 212), 2048u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lvd + 217), 19), "*OSTA UDF Compliant");
  // The file set descriptor extent is 4096 bytes long, and its block is given relative to the
  // partition.
  EXPECT_EQ(U32(lvd + 248), 4096u);
  EXPECT_EQ(U32(lvd + 252), T);  // file set descriptor: lbn T
  // The integrity sequence takes 8192 bytes, four sectors, starting at T + 64.
  EXPECT_EQ(U32(lvd + 432), 8192u);
  EXPECT_EQ(U32(lvd + 436), T + 64);  // integrity sequence
  EXPECT_EQ(lvd[440], 1);
  const uint8_t* pd = Sector(b, 34);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pd + 25), 6), "+NSR02");
  EXPECT_EQ(U32(pd + 188), 257u);  // the partition starts at 257 in every session
  EXPECT_EQ(U32(pd + 192), partitionLength);

  const uint8_t* lvid = Sector(b, 64);
  EXPECT_TRUE(TagIs(lvid, 9, T + 64));
  EXPECT_TRUE(TagIs(Sector(b, 65), 8, T + 65));
  EXPECT_EQ(U32(lvid + 28), 1u);
  // The count is checked against the tree: two folders (root and sub), two files, plus 16.
  EXPECT_EQ(U64(lvid + 40), 2u + 2u + 16u);  // folders + files + 16
  EXPECT_EQ(U32(lvid + 84), partitionLength);
  EXPECT_EQ(U32(lvid + 120), 2u);
  EXPECT_EQ(U32(lvid + 124), 2u);
  EXPECT_EQ(U16(lvid + 128), 0x0150);

  const uint8_t* anchor = Sector(b, 256);
  EXPECT_TRUE(TagIs(anchor, 2, T + 256));
  // 32768 bytes, sixteen 2048-byte sectors, for each descriptor sequence. Main at T + 32, reserve
  // at T + 48.
  EXPECT_EQ(U32(anchor + 16), 32768u);
  EXPECT_EQ(U32(anchor + 20), T + 32);
  EXPECT_EQ(U32(anchor + 28), T + 48);
  const uint8_t* fsd = Sector(b, 257);
  EXPECT_TRUE(TagIs(fsd, 256, T));
  // The root's file entry is addressed as a partition block: its session sector minus 257, plus T.
  EXPECT_EQ(U32(fsd + 404), T + b.root->udfFileEntrySector - 257);
  // The descriptor after the file set descriptor is a terminator at partition block T + 1.
  EXPECT_TRUE(TagIs(Sector(b, 258), 8, T + 1));
}

TEST_P(UdfSession, FileEntryAreaFollowsTheDepthFirstWalk) {
  const uint32_t T = GetParam();
  TImageBuilder b;
  b.udfBridge = true;
  TFileEntry* a = AddEntry(b, b.root, u"a.txt", 10);
  TDirEntry* folder = AddFolder(b, b.root, u"Folder1");
  TFileEntry* z = AddEntry(b, b.root, u"z.txt", 0);
  TFileEntry* x = AddEntry(b, folder, u"x.txt", 70000);
  TDirEntry* inner = AddFolder(b, folder, u"Inner");
  iso::ComputeLayout(b);
  b.layout.sessionStart = T;
  const uint32_t start = b.udf.entryAreaStart;
  // The root's file entry opens the area and its directory data follows it, so the numbers below
  // come from a depth-first walk: each folder's entry and data, then its children sorted by name.
  EXPECT_EQ(start, 259u + 4 + 6);  // after the path tables and both trees' directories

  // Root entry and data, a.txt, Folder1 entry and data, Inner (sorted before
  // x.txt) entry and data, x.txt, z.txt.
  EXPECT_EQ(b.root->udfFileEntrySector, start);
  EXPECT_EQ(b.root->udfDataSector, start + 1);
  EXPECT_EQ(a->udfEntrySector, start + 2);
  EXPECT_EQ(folder->udfFileEntrySector, start + 3);
  EXPECT_EQ(inner->udfFileEntrySector, start + 5);
  EXPECT_EQ(x->udfEntrySector, start + 7);
  EXPECT_EQ(z->udfEntrySector, start + 8);
  ASSERT_EQ(b.udf.entrySectors, 9u);
  EXPECT_EQ(b.layout.fileDataStart, start + 9);
  // Link count is 1 plus the number of subfolders. Root has Folder1 and gives 2, Folder1 has Inner
  // and gives 2, and Inner has none and gives 1.
  EXPECT_EQ(b.root->udfLinkCount, 2u);
  EXPECT_EQ(folder->udfLinkCount, 2u);
  EXPECT_EQ(inner->udfLinkCount, 1u);

  auto area = Area(b);
  // Partition block of a session sector. The partition starts at 257, and T shifts every address
  // in a later session.
  auto lbn = [&](uint32_t sessionSector) { return T + sessionSector - 257; };
  // The root's unique id is 0. The other entries count up from 16 in walk order: a.txt, Folder1,
  // Inner, x.txt, z.txt.
  const std::pair<uint32_t, uint64_t> entries[] = {{start, 0},      {start + 2, 16},
                                                   {start + 3, 17}, {start + 5, 18},
                                                   {start + 7, 19}, {start + 8, 20}};
  for (auto [sector, uniqueId] : entries) {
    const uint8_t* fe = AreaSector(b, area, sector);
    EXPECT_TRUE(TagIs(fe, 261, lbn(sector)));
    EXPECT_EQ(U64(fe + 160), uniqueId) << sector;
    EXPECT_EQ(U16(fe + 20), 4);
    EXPECT_EQ(U32(fe + 44), 0x14A5u);
  }
  const uint8_t* rootFe = AreaSector(b, area, start);
  // The ICB file type is 4 (directory) for the root and 5 (file) for x.txt further down.
  EXPECT_EQ(rootFe[27], 4);
  EXPECT_EQ(U16(rootFe + 48), 2);
  EXPECT_EQ(U64(rootFe + 56), b.root->udfDirectoryBytes);
  auto rootExtents = qmk::test::EntryExtents(rootFe);
  ASSERT_EQ(rootExtents.size(), 1u);
  EXPECT_EQ(rootExtents[0].position, lbn(start + 1));

  // The root's directory holds the parent entry, then a.txt, Folder1 and z.txt in name order.
  auto ids = qmk::test::ReadIdentifiers(AreaSector(b, area, start + 1), b.root->udfDirectoryBytes,
                                        lbn(start + 1));
  ASSERT_EQ(ids.size(), 4u);
  // 0x0A sets the parent and directory bits, and the root's parent points back at the root's own
  // entry.
  EXPECT_EQ(ids[0].characteristics, 0x0A);
  EXPECT_EQ(ids[0].icbLbn, lbn(start));  // the root's parent is the root
  EXPECT_EQ(ids[1].identifier, qmk::test::Wide(u"a.txt"));
  // 38 fixed bytes + 1 compression byte + 10 bytes for five 16-bit characters = 49, padded to 52.
  EXPECT_EQ(ids[1].size, 52u);
  EXPECT_EQ(ids[1].icbLbn, lbn(start + 2));
  EXPECT_EQ(ids[2].characteristics, 2);
  EXPECT_EQ(ids[2].icbLbn, lbn(start + 3));
  EXPECT_EQ(ids[3].identifier, qmk::test::Wide(u"z.txt"));

  // Inner's data sector is start + 6, right after its entry at start + 5.
  auto innerIds = qmk::test::ReadIdentifiers(AreaSector(b, area, start + 6),
                                             inner->udfDirectoryBytes, lbn(start + 6));
  ASSERT_EQ(innerIds.size(), 1u);
  EXPECT_EQ(innerIds[0].icbLbn, lbn(start + 3));  // parent: Folder1

  const uint8_t* xFe = AreaSector(b, area, start + 7);
  EXPECT_EQ(xFe[27], 5);
  EXPECT_EQ(U64(xFe + 56), 70000u);
  // Blocks recorded round up the byte length: 70000 / 2048 = 34.2, so 35.
  EXPECT_EQ(U64(xFe + 64), 35u);
  auto xExtents = qmk::test::EntryExtents(xFe);
  ASSERT_EQ(xExtents.size(), 1u);
  EXPECT_EQ(xExtents[0].length, 70000u);
  // A file's single extent points at its data sector, fileDataStart + startSector, as a partition
  // block.
  EXPECT_EQ(xExtents[0].position, lbn(b.layout.fileDataStart + x->startSector));
  // A zero-length file gets no extent.
  EXPECT_TRUE(qmk::test::EntryExtents(AreaSector(b, area, start + 8)).empty());  // empty file
}

INSTANTIATE_TEST_SUITE_P(FirstAndLaterSession, UdfSession, ::testing::Values(0u, 5000u));

TEST(UdfBridge, DescriptorCrcIsCrcCcittWithInitialZero) {
  const std::string check = "123456789";
  // "123456789" is the usual CRC check string. Empty input leaves the starting value 0.
  EXPECT_EQ(udf::Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
  EXPECT_EQ(udf::Crc16(nullptr, 0), 0);
}

TEST(UdfBridge, EmptyRootAndDefaultSectors) {
  TImageBuilder b;
  b.udfBridge = true;
  iso::ComputeLayout(b);
  EXPECT_EQ(b.udf.recognitionStart, 19u);
  // An empty root directory holds only its parent entry: 38 bytes padded to 40. The area is then
  // just the root's entry and its data, 2 sectors.
  EXPECT_EQ(b.root->udfDirectoryBytes, 40u);
  EXPECT_EQ(b.root->udfLinkCount, 1u);
  EXPECT_EQ(b.udf.entrySectors, 2u);
  EXPECT_EQ(b.udf.folderCount, 1u);
  EXPECT_EQ(b.udf.fileCount, 0u);

  // A layout made without the bridge cannot carry it.
  for (bool bridgeBefore : {false, true}) {
    // Each builder ends up with a layout computed without the bridge. Enabling the bridge only
    // after that leaves nothing for the UDF structures, so BuildHeader refuses and leaves the
    // header empty.
    TImageBuilder late;
    late.udfBridge = bridgeBefore;
    iso::ComputeLayout(late);
    late.udfBridge = false;
    iso::ComputeLayout(late);
    late.udfBridge = true;
    EXPECT_FALSE(iso::BuildHeader(late));
    EXPECT_TRUE(late.header.empty());
  }

  // Options before the bridge move its recognition sequence.
  TImageBuilder c;
  c.udfBridge = true;
  c.joliet = false;
  c.iso1999 = true;
  iso::ComputeLayout(c);
  // With Joliet off but ISO 9660:1999 on, the recognition sequence stays at 19. With both off it
  // moves to 18. The primary path table stays at 259 in either case.
  EXPECT_EQ(c.udf.recognitionStart, 19u);
  c.iso1999 = false;
  iso::ComputeLayout(c);
  EXPECT_EQ(c.udf.recognitionStart, 18u);
  EXPECT_EQ(c.layout.primaryPathTableL, 259u);
}

TEST(UdfBridge, LargeFilesTakeSeveralWholeSectorDescriptors) {
  const uint64_t kGiB = 1ull << 30;
  struct TCase {
    uint64_t size;
    size_t descriptors;
  } cases[] = {{kGiB - 2048, 1}, {kGiB, 2},         {4 * kGiB - 1, 5},
               {4 * kGiB, 5},    {4 * kGiB + 1, 5}, {10 * kGiB + 7, 11}};
  // Each extent is under 1 GiB and whole sectors except the last, so full extents hold 2^30 - 2048
  // bytes. For example, 4 GiB - 1 takes four full ones (4 GiB - 8192) plus 8191 bytes, 5 in all. 1
  // GiB takes one full extent plus 2048 bytes.
  for (const TCase& c : cases) {
    TImageBuilder b;
    b.udfBridge = true;
    AddEntry(b, b.root, u"small.bin", 4096);
    TFileEntry* big = AddEntry(b, b.root, u"big.bin", c.size);
    iso::ComputeLayout(b);
    auto area = Area(b);
    const uint8_t* fe = AreaSector(b, area, big->udfEntrySector);
    EXPECT_TRUE(TagIs(fe, 261, big->udfEntrySector - 257));
    EXPECT_EQ(U64(fe + 56), c.size);
    // Blocks recorded is the size rounded up to whole 2048-byte sectors.
    EXPECT_EQ(U64(fe + 64), (c.size + 2047) / 2048);
    auto extents = qmk::test::EntryExtents(fe);
    ASSERT_EQ(extents.size(), c.descriptors) << c.size;
    uint64_t total = 0;
    // The extents must be contiguous: each one starts where the last ended, beginning at the
    // file's data sector as a partition block.
    uint32_t position = b.layout.fileDataStart + big->startSector - 257;
    for (size_t i = 0; i < extents.size(); ++i) {
      EXPECT_LT(extents[i].length, 1u << 30);
      if (i + 1 < extents.size()) {
        EXPECT_EQ(extents[i].length % 2048, 0u);
      }
      EXPECT_EQ(extents[i].position, position);
      position += extents[i].length / 2048;
      total += extents[i].length;
    }
    EXPECT_EQ(total, c.size);
  }
}

TEST(UdfBridge, LongNamesFitTheirIdentifiers) {
  TImageBuilder b;
  b.udfBridge = true;
  std::vector<std::u16string> names;
  // Names of 106, 107, 108 and 127 characters ending in ".txt".
  for (size_t n : {106u, 107u, 108u, 127u}) names.push_back(std::u16string(n - 4, u'a') + u".txt");
  // 204 characters at 2 bytes each plus the compression byte is 409, over the 255-byte limit. So
  // this name shows up with the 8-bit prefix, one byte per character, as does the 150-character
  // folder name below.
  const std::u16string latin = std::u16string(200, u'\u00e9') + u".txt";  // 204: one byte each
  const std::u16string cjk1 = std::u16string(140, u'\u65e5') + u"1.txt";  // 145 characters
  const std::u16string cjk2 = std::u16string(140, u'\u65e5') + u"2.txt";
  const std::u16string folderName(150, u'\u00df');
  for (const auto& n : names) AddEntry(b, b.root, n, 1);
  AddEntry(b, b.root, latin, 1);
  AddEntry(b, b.root, cjk1, 1);
  AddEntry(b, b.root, cjk2, 1);
  AddFolder(b, b.root, folderName);
  iso::ComputeLayout(b);
  auto area = Area(b);
  const uint32_t dataSector = b.root->udfDataSector;
  auto ids = qmk::test::ReadIdentifiers(AreaSector(b, area, dataSector), b.root->udfDirectoryBytes,
                                        dataSector - 257);
  ASSERT_EQ(ids.size(), 9u);
  std::map<std::string, const qmk::test::TUdfIdentifier*> byName;
  for (const auto& id : ids) byName[id.identifier] = &id;
  for (const auto& n : names) {
    ASSERT_TRUE(byName.count(qmk::test::Wide(n))) << n.size();
    // A 16-bit identifier takes 38 + 1 + 2n bytes, padded to 4. For n = 106 that is 251, rounded
    // up to 252. For n = 127 it is 293, rounded up to 296.
    EXPECT_EQ(byName[qmk::test::Wide(n)]->size, 4 * ((38 + 2 * n.size() + 1 + 3) / 4));
  }
  // The expected 8-bit identifier: compression byte 8, then each character's low byte.
  std::string narrow(1, '\x08');
  for (char16_t c : latin) narrow.push_back(static_cast<char>(c));
  EXPECT_TRUE(byName.count(narrow));
  std::string narrowFolder(1, '\x08');
  for (char16_t c : folderName) narrowFolder.push_back(static_cast<char>(c));
  EXPECT_TRUE(byName.count(narrowFolder));
  // Both CJK names are cut to 127 characters, keep ".txt" and stay apart.
  const std::u16string cut1 = std::u16string(123, u'\u65e5') + u".txt";
  // The second cut name would clash with the first, so it takes "~1" and gives up two more
  // characters: 121 + 6 = 127.
  const std::u16string cut2 = std::u16string(121, u'\u65e5') + u"~1.txt";
  EXPECT_TRUE(byName.count(qmk::test::Wide(cut1)));
  EXPECT_TRUE(byName.count(qmk::test::Wide(cut2)));
  // No identifier may exceed the 255-byte limit.
  for (const auto& id : ids) EXPECT_LE(id.identifier.size(), 255u);
}

TEST(UdfBridge, ImportedFilesKeepTheirSectorsOrStayOutWhenBeforeThePartition) {
  TImageBuilder b;
  b.udfBridge = true;
  // kept.dat sits at imported sector 9000, past the partition start, so its extent keeps that
  // sector as block 9000 - 257 = 8743.
  TFileEntry* kept = AddEntry(b, b.root, u"kept.dat", 5000, 9000);
  // early.dat has no partition block to point to, so it is left out of the UDF tree, and fileCount
  // is 2.
  AddEntry(b, b.root, u"early.dat", 100, 200);  // lies before sector 257
  AddEntry(b, b.root, u"new.dat", 10);
  iso::ComputeLayout(b);
  // The session start is set after the layout, so the identifiers are read with the addresses
  // shifted by 12000.
  b.layout.sessionStart = 12000;
  EXPECT_EQ(b.udf.fileCount, 2u);
  auto area = Area(b);
  auto extents = qmk::test::EntryExtents(AreaSector(b, area, kept->udfEntrySector));
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].position, 9000u - 257);
  auto ids =
      qmk::test::ReadIdentifiers(AreaSector(b, area, b.root->udfDataSector),
                                 b.root->udfDirectoryBytes, 12000 + b.root->udfDataSector - 257);
  ASSERT_EQ(ids.size(), 3u);
  for (const auto& id : ids)
    EXPECT_EQ(id.identifier.find(qmk::test::Wide(u"early.dat")), std::string::npos);
}

// Streams a volume whose data end `fill` sectors into a 32-sector block and
// checks the closing anchor and the file data seen through the UDF entry.
TEST(UdfStream, ClosingAnchorTakesTheVolumesLastSector) {
  // fill is how many sectors past a 32-sector boundary the volume data end: 0, 5 or 31.
  for (uint32_t fill : {0u, 5u, 31u}) {
    qmk::test::TTempDir tmp;
    TImageBuilder b;
    b.udfBridge = true;
    const std::string path = tmp / "data.bin";
    qmk::test::WriteFile(path, "x");
    ASSERT_TRUE(AddFile(b, u"\\", qmk::platform::Utf8ToUtf16(path), u"", u"data.bin").Added());
    iso::ComputeLayout(b);
    // Size the file so that the volume without the anchor ends `fill`
    // sectors into a block (0: on a block boundary, 4096 sectors).
    const uint32_t dataSectors = (fill == 0 ? 4096 : 4096 + fill) - b.layout.fileDataStart;
    // The content ends 100 bytes short of its last sector, which still takes the whole sector. The
    // size is then patched into the entry, and the layout is made again from it.
    const std::string content = qmk::test::MakeBytes(dataSectors * 2048ull - 100, fill);
    qmk::test::WriteFile(path, content);
    b.files[0]->size = content.size();
    iso::ComputeLayout(b);
    // The closing anchor takes the volume's last sector, rounded up to a 32-sector block. With
    // data ending at 4096, 4101 or 4127, the volume is 4128 in every case. At fill 0 the anchor
    // needs a whole block of its own.
    EXPECT_EQ(b.layout.udfEndsOnBlock, fill == 0);
    EXPECT_EQ(b.layout.volumeSize, 4128u);

    qmk::test::TStreamRunner run(b);
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.failed);
    // The runner streams the whole volume into memory, so its length must be volumeSize sectors
    // exactly.
    ASSERT_EQ(run.bytes.size(), b.layout.volumeSize * 2048ull);
    auto at = [&](uint32_t s) {
      return reinterpret_cast<const uint8_t*>(run.bytes.data()) + s * 2048ull;
    };
    EXPECT_TRUE(TagIs(at(256), 2, 256));
    EXPECT_TRUE(TagIs(at(b.layout.volumeSize - 1), 2, b.layout.volumeSize - 1));
    // The closing anchor's body matches the one at 256. Only the tag, with its location, differs.
    EXPECT_EQ(0, std::memcmp(at(b.layout.volumeSize - 1) + 16, at(256) + 16, 2032));
    // The file entry area is in the stream, and the file's extent holds it.
    const uint8_t* fe = at(b.files[0]->udfEntrySector);
    EXPECT_TRUE(TagIs(fe, 261, b.files[0]->udfEntrySector - 257));
    auto extents = qmk::test::EntryExtents(fe);
    ASSERT_EQ(extents.size(), 1u);
    // The extent's partition block plus 257 gives the stream sector where the file's bytes must
    // appear unchanged.
    EXPECT_EQ(run.bytes.substr((extents[0].position + 257) * 2048ull, extents[0].length), content);
  }
}

TEST(UdfBridge, SwitchingTheBridgeAfterALayoutMakesTheImageWithANewOne) {
  qmk::test::TTempDir tmp;
  qmk::test::WriteFile(tmp / "a.txt", "bridge");
  TDiscForgePro forge;
  forge.Clear();
  ASSERT_TRUE(
      forge.AddFile(u"\\", qmk::platform::Utf8ToUtf16(tmp / "a.txt"), u"", u"a.txt").Added());
  // The sector count of a layout made without the bridge.
  const uint32_t without = forge.ComputeLayout();
  // Setting the bridge to the value it already has keeps the layout valid, while turning it on
  // marks the layout stale.
  forge.SetUDFBridge(false);
  EXPECT_TRUE(forge.Builder().layoutValid);
  forge.SetUDFBridge(true);
  EXPECT_FALSE(forge.Builder().layoutValid);
  // Saving with a stale layout makes a new layout, so the image carries the UDF anchors and comes
  // out larger than the count without the bridge.
  ASSERT_TRUE(forge.SaveImageFile(qmk::platform::Utf8ToUtf16(tmp / "out.iso")));
  forge.WaitForJob();
  EXPECT_GT(forge.ComputeLayout(), without);
  const std::string image = qmk::test::ReadFile(tmp / "out.iso");
  ASSERT_EQ(image.size(), forge.ImageSectors() * 2048ull);
  EXPECT_TRUE(TagIs(reinterpret_cast<const uint8_t*>(image.data()) + 256 * 2048, 2, 256));
  EXPECT_TRUE(TagIs(reinterpret_cast<const uint8_t*>(image.data()) + image.size() - 2048, 2,
                    forge.ImageSectors() - 1));
}

}  // namespace
