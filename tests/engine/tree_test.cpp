#include <gtest/gtest.h>

#include "engine/tree/image_builder.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"

using namespace qmk::engine;
using qmk::test::FindRecord;

namespace {

TEST(ImageTree, ClearLeavesOnlyTheRoot) {
  TImageBuilder b;
  CreateFolder(b, u"\\", u"Photos");
  Clear(b);
  ASSERT_EQ(b.dirsA.size(), 1u);
  EXPECT_EQ(b.root->parent, b.root);
  EXPECT_EQ(b.root->shortName, "ROOT_DIR");
  EXPECT_TRUE(b.files.empty());
  EXPECT_EQ(FolderPath(b, b.root), u"\\");
}

struct TNameCase {
  std::u16string longName;
  std::u16string alternate;
  bool folder;
  std::string entryShort;  // the entry's short name
  std::string dirShort;    // the folder record's short name (folders only)
};

// A 200,000-entry tree is held whole: every field added to the common entry
// is paid 200,000 times. Rare names belong in TEntryNames, texts in the arena.
TEST(ImageTree, EntryRecordStaysCompact) {
  EXPECT_LE(sizeof(TFileEntry), 192u);
  // Source paths are stored once, side by side, and survive a replacement.
  TImageBuilder b;
  std::u16string p1 = u"/src/one", p2 = u"/src/two";
  TFileEntry* one = CreateEntry(b, b.root, FindRecord(u"one", 1), true, 0, &p1).entry;
  TFileEntry* two = CreateEntry(b, b.root, FindRecord(u"two", 1), true, 0, &p2).entry;
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  p1 = u"/changed";  // the entry keeps its own copy
  EXPECT_EQ(one->sourcePath, u"/src/one");
  EXPECT_EQ(two->sourcePath, u"/src/two");
  EXPECT_EQ(b.texts.BytesHeld(), 16u * sizeof(char16_t));
  EXPECT_EQ(one->names, nullptr);  // nothing rare was set
}

TEST(ImageTree, ShortNamesFollowTheNamingRules) {
  const TNameCase cases[] = {
      {u"Readme", u"", false, "Readme.", ""},
      {u"Readme", u"", true, "Readme", "README"},
      {u"LongFileNameA.txt", u"", false, "LongFileName.", ""},
      {u"notes.txt", u"NOTES~1.TXT", false, "NOTES~1.TXT", ""},
      {u"x.bin", u"ABCDEFGHIJKLMNOP", false, "ABCDEFGHIJKLM.", ""},  // cut to 13, then the dot
      {u"caf\u00e9 \u65e5", u"", false, "caf\xe9 _.", ""},          // 8-bit code page, '_' for the rest
  };
  for (const auto& c : cases) {
    TImageBuilder b;
    auto data = FindRecord(c.longName, 10, c.folder);
    data.alternateName = c.alternate;
    if (c.folder) {
      TDirEntry* d = AddFolderEntry(b, b.root, data);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->entry->shortName, c.entryShort);
      EXPECT_EQ(d->shortName, c.dirShort);
    } else {
      TAddResult r = CreateEntry(b, b.root, data, true, 0, nullptr);
      ASSERT_TRUE(r.Added());
      EXPECT_EQ(r.entry->shortName, c.entryShort) << std::string(c.longName.begin(), c.longName.end());
    }
  }
  TImageBuilder b;
  TDirEntry* d = CreateFolder(b, u"\\", u"A very long folder name");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->shortName, "A VERY LONG");
}

TEST(ImageTree, LongNameLimitIs217Characters) {
  TImageBuilder b;
  EXPECT_TRUE(CreateEntry(b, b.root, FindRecord(std::u16string(217, u'a'), 1), true, 0, nullptr).Added());
  TAddResult r = CreateEntry(b, b.root, FindRecord(std::u16string(218, u'b'), 1), true, 0, nullptr);
  EXPECT_EQ(r.kind, TAddResult::Kind::kRejected);
  EXPECT_EQ(b.files.size(), 1u);
  // A folder whose entry is refused is withdrawn from both tables.
  EXPECT_EQ(CreateFolder(b, u"\\", std::u16string(218, u'c')), nullptr);
  EXPECT_EQ(b.dirsA.size(), 1u);
  EXPECT_EQ(b.dirsB.size(), 1u);
}

TEST(ImageTree, EqualNamesIgnoringCaseAreReplacedOnlyWhenAsked) {
  for (bool replace : {false, true}) {
    TImageBuilder b;
    b.replaceFile = replace;
    auto first = FindRecord(u"a.txt", 5);
    auto second = FindRecord(u"A.TXT", 9);
    std::u16string p1 = u"/one", p2 = u"/two";
    TAddResult r1 = CreateEntry(b, b.root, first, true, 0, &p1);
    TAddResult r2 = CreateEntry(b, b.root, second, true, 0, &p2);
    ASSERT_EQ(r1.entry, r2.entry);
    ASSERT_EQ(b.files.size(), 1u);
    const TFileEntry& e = *r1.entry;
    EXPECT_EQ(e.InitialName(), u"a.txt");
    EXPECT_EQ(e.longName, replace ? u"A.TXT" : u"a.txt");
    EXPECT_EQ(e.size, replace ? 9u : 5u);
    EXPECT_EQ(e.sourcePath, replace ? p2 : p1);
  }
}

TEST(ImageTree, FindFolderWalksLongNamesIgnoringCase) {
  TImageBuilder b;
  TDirEntry* photos = CreateFolder(b, u"\\", u"Photos");
  TDirEntry* year = CreateFolder(b, u"\\Photos", u"2010");
  CreateEntry(b, photos, FindRecord(u"img.jpg", 3), true, 0, nullptr);
  for (const char16_t* path : {u"\\Photos", u"\\Photos\\", u"Photos", u"\\PHOTOS"}) {
    EXPECT_EQ(FindFolder(b, path), photos);
  }
  EXPECT_EQ(FindFolder(b, u"\\photos\\2010\\"), year);
  EXPECT_EQ(FindFolder(b, u""), b.root);
  EXPECT_EQ(FindFolder(b, u"\\Photos\\img.jpg"), nullptr);
  EXPECT_EQ(FindFolder(b, u"\\Nope"), nullptr);
  EXPECT_EQ(FolderPath(b, year), u"\\Photos\\2010\\");
  // Creating an existing folder returns it.
  EXPECT_EQ(CreateFolder(b, u"\\", u"photos"), photos);
}

TEST(ImageTree, AddFileNeedsAnExistingSourceAndFolder) {
  qmk::test::TTempDir tmp;
  qmk::test::WriteFile(tmp / "song.wav", "12345");
  TImageBuilder b;
  const std::u16string src = qmk::platform::Utf8ToUtf16(tmp / "song.wav");
  CreateFolder(b, u"\\", u"Music");
  TAddResult ok = AddFile(b, u"\\Music\\", src, u"", u"Song.wav");
  ASSERT_TRUE(ok.Added());
  EXPECT_EQ(ok.entry->size, 5u);
  EXPECT_EQ(ok.entry->sourcePath, src);
  EXPECT_FALSE(AddFile(b, u"\\Missing", src, u"", u"x.wav").Added());
  EXPECT_EQ(AddFile(b, u"\\", qmk::platform::Utf8ToUtf16(tmp / "gone.wav"), u"", u"g.wav").kind,
            TAddResult::Kind::kNone);
}

TEST(ImageTree, AddFileHandlerCanChangeOrSkipEntries) {
  TImageBuilder b;
  b.onAddFile = [](const std::u16string*, qmk::platform::TFindData& d, bool& skip) {
    if (d.longName == u"skip.me") skip = true;
    d.SetSize(d.Size() + 1);
  };
  EXPECT_EQ(CreateEntry(b, b.root, FindRecord(u"skip.me", 1), true, 0, nullptr).kind,
            TAddResult::Kind::kRejected);
  TAddResult r = CreateEntry(b, b.root, FindRecord(u"keep.me", 1), true, 0, nullptr);
  ASSERT_TRUE(r.Added());
  EXPECT_EQ(r.entry->size, 2u);
  b.onAddFile = [](const std::u16string*, qmk::platform::TFindData&, bool& skip) { skip = true; };
  EXPECT_EQ(CreateFolder(b, u"\\", u"Folder"), nullptr);
  EXPECT_EQ(b.dirsA.size(), 1u);
}

TEST(ImageTree, ImportedEntriesKeepTheirSectorAndDiscTime) {
  TImageBuilder b;
  auto data = FindRecord(u"old.txt", 4000);
  TAddResult r = CreateEntry(b, b.root, data, true, 5000, nullptr);
  ASSERT_TRUE(r.Added());
  EXPECT_TRUE(r.entry->imported);
  EXPECT_EQ(r.entry->startSector, 5000u);
  // 1700000000 is 2023-11-14 22:13:20 UTC, recorded as read from the disc.
  EXPECT_EQ(r.entry->recordingTime.year, 2023);
  EXPECT_EQ(r.entry->recordingTime.hour, 22);
  EXPECT_EQ(r.entry->recordingTime.minute, 13);
}

}  // namespace
