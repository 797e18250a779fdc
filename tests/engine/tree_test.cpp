/*
 * Exercises the in-memory image tree that TImageBuilder holds, through the free functions that
 * build and query it: clearing, the size of each file entry and how source paths are packed into
 * the text arena, the case-insensitive folder index, short-name derivation, the long-name limit,
 * replacement of names equal but for case, folder lookup by path, adding files from disk, the
 * add-file hook, and entries imported from an earlier session. Each test makes its own builder, so
 * no state carries from one test to the next. FindRecord supplies the find record that CreateEntry
 * and AddFolderEntry take in place of a directory listing.
 */
#include <gtest/gtest.h>

#include "engine/tree/image_builder.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"

using namespace qmk::engine;
using qmk::test::FindRecord;

namespace {

// Clear drops every folder and file made so far. Only the root is left, and it is its own parent,
// so any walk up the parents stops there and its path is just a backslash.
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

// One row of the short-name table. dirShort is left empty for files, because only a folder gets a
// folder record with its own short name.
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
  // The bound is on the whole struct, so a new field that pushes TFileEntry past 144 bytes fails
  // here before it can grow every entry of a large tree.
  EXPECT_LE(sizeof(TFileEntry), 144u);
  // A folder's files share its source path; the last component is the long
  // name's own text unless the file was renamed. Paths survive a replacement.
  TImageBuilder b;
  std::u16string p1 = u"/src/one", p2 = u"/src/two", p3 = u"/src/three.raw", p4 = u"bare";
  // Each entry is created in the root with an imported sector of 0, so it is a new file, and with
  // a pointer to its source path, which CreateEntry reads at once.
  TFileEntry* one = CreateEntry(b, b.root, FindRecord(u"one", 1), true, 0, &p1).entry;
  TFileEntry* two = CreateEntry(b, b.root, FindRecord(u"two", 1), true, 0, &p2).entry;
  TFileEntry* renamed = CreateEntry(b, b.root, FindRecord(u"Three.wav", 1), true, 0, &p3).entry;
  TFileEntry* bare = CreateEntry(b, b.root, FindRecord(u"bare", 1), true, 0, &p4).entry;
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(renamed, nullptr);
  ASSERT_NE(bare, nullptr);
  // Changing the caller's string after the add must not reach the stored path, so the first check
  // below also shows that the path was copied in.
  p1 = u"/changed";  // the entry keeps its own copy
  EXPECT_EQ(SourcePath(b, *one), u"/src/one");
  EXPECT_EQ(SourcePath(b, *two), u"/src/two");
  EXPECT_EQ(SourcePath(b, *renamed), u"/src/three.raw");
  // The arena check below totals 3+3+9+4+5+9 = 33 UTF-16 units, 66 bytes. "/src/" is shared by
  // one, two and three.raw. The last components "one", "two" and "bare" reuse the long-name text.
  // "three.raw" differs from the long name "Three.wav", so it is stored apart.
  EXPECT_EQ(SourcePath(b, *bare), u"bare");
  // "one", "two", "Three.wav", "bare", "/src/" once and "three.raw".
  EXPECT_EQ(b.texts.BytesHeld(), (3u + 3 + 9 + 4 + 5 + 9) * sizeof(char16_t));
  EXPECT_EQ(one->names, nullptr);  // nothing rare was set
  // A folder entry is created from a folder record with no path argument, so its source path comes
  // back empty.
  TFileEntry* folder = AddFolderEntry(b, b.root, FindRecord(u"sub", 0, true))->entry;
  EXPECT_EQ(SourcePath(b, *folder), u"");
}

// The folder index grows by rehashing: every name stays found, ignoring case,
// and a second add of any of them returns the first entry.
TEST(ImageTree, LargeFolderFindsEveryNameIgnoringCase) {
  TImageBuilder b;
  std::vector<TFileEntry*> added;
  // 3000 entries in one folder force the index to rehash several times while it grows.
  for (int i = 0; i < 3000; ++i) {
    auto name = qmk::platform::Utf8ToUtf16("File " + std::to_string(i) + ".txt");
    added.push_back(CreateEntry(b, b.root, FindRecord(name, 1), true, 0, nullptr).entry);
  }
  // Every seventh name, 429 in all, is looked up in upper case and then added again in lower case.
  // Both must give back the pointer from the first add.
  for (int i = 0; i < 3000; i += 7) {
    auto upper = qmk::platform::Utf8ToUtf16("FILE " + std::to_string(i) + ".TXT");
    EXPECT_EQ(FindEntry(b, *b.root, upper), added[i]);
    auto lower = qmk::platform::Utf8ToUtf16("file " + std::to_string(i) + ".txt");
    EXPECT_EQ(CreateEntry(b, b.root, FindRecord(lower, 1), true, 0, nullptr).entry, added[i]);
  }
  // None of the 429 repeat adds made a new file.
  EXPECT_EQ(b.files.size(), 3000u);
  EXPECT_EQ(FindEntry(b, *b.root, u"FILE 3000.TXT"), nullptr);
}

TEST(ImageTree, ShortNamesFollowTheNamingRules) {
  // Expected short names by case. A file's entry keeps the case of its source and ends in a dot,
  // while a folder's entry has no dot and its folder record is upper-cased ("Readme" gives
  // "README"). When an alternate name is set, it is the source of the short name, as NOTES~1.TXT
  // shows.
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
      // On failure, the long name is narrowed unit by unit into the message so that the failing
      // row can be seen.
      EXPECT_EQ(r.entry->shortName, c.entryShort) << std::string(c.longName.begin(), c.longName.end());
    }
  }
  TImageBuilder b;
  // The folder record's short name is the long name upper-cased and cut to 11 characters: "A very
  // long folder name" becomes "A VERY LONG".
  TDirEntry* d = CreateFolder(b, u"\\", u"A very long folder name");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->shortName, "A VERY LONG");
}

TEST(ImageTree, LongNameLimitIs217Characters) {
  TImageBuilder b;
  // 217 characters is the longest name accepted. One more is rejected, and the file table keeps
  // its single entry.
  EXPECT_TRUE(CreateEntry(b, b.root, FindRecord(std::u16string(217, u'a'), 1), true, 0, nullptr).Added());
  TAddResult r = CreateEntry(b, b.root, FindRecord(std::u16string(218, u'b'), 1), true, 0, nullptr);
  EXPECT_EQ(r.kind, TAddResult::Kind::kRejected);
  EXPECT_EQ(b.files.size(), 1u);
  // A folder whose entry is refused is withdrawn from both tables.
  EXPECT_EQ(CreateFolder(b, u"\\", std::u16string(218, u'c')), nullptr);
  // The root is still the only folder in each table.
  EXPECT_EQ(b.dirsA.size(), 1u);
  EXPECT_EQ(b.dirsB.size(), 1u);
}

TEST(ImageTree, EqualNamesIgnoringCaseAreReplacedOnlyWhenAsked) {
  // Both passes add the same name twice with different case. With replaceFile off, the second add
  // returns the first entry untouched. With it on, the same entry takes the second record's long
  // name, size and source path. In both passes InitialName keeps the first spelling.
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
    EXPECT_EQ(SourcePath(b, e), replace ? p2 : p1);
  }
}

TEST(ImageTree, FindFolderWalksLongNamesIgnoringCase) {
  TImageBuilder b;
  TDirEntry* photos = CreateFolder(b, u"\\", u"Photos");
  TDirEntry* year = CreateFolder(b, u"\\Photos", u"2010");
  CreateEntry(b, photos, FindRecord(u"img.jpg", 3), true, 0, nullptr);
  // Leading and trailing backslashes are optional, and letter case is ignored.
  for (const char16_t* path : {u"\\Photos", u"\\Photos\\", u"Photos", u"\\PHOTOS"}) {
    EXPECT_EQ(FindFolder(b, path), photos);
  }
  EXPECT_EQ(FindFolder(b, u"\\photos\\2010\\"), year);
  EXPECT_EQ(FindFolder(b, u""), b.root);
  // A path whose last part names a file is not a folder.
  EXPECT_EQ(FindFolder(b, u"\\Photos\\img.jpg"), nullptr);
  EXPECT_EQ(FindFolder(b, u"\\Nope"), nullptr);
  // FolderPath gives the full path with a trailing backslash, built up from the root.
  EXPECT_EQ(FolderPath(b, year), u"\\Photos\\2010\\");
  // Creating an existing folder returns it.
  EXPECT_EQ(CreateFolder(b, u"\\", u"photos"), photos);
}

TEST(ImageTree, AddFileNeedsAnExistingSourceAndFolder) {
  // AddFile reads the source from disk, so a real five-byte file is written here, and the size
  // comes from it.
  qmk::test::TTempDir tmp;
  qmk::test::WriteFile(tmp / "song.wav", "12345");
  TImageBuilder b;
  const std::u16string src = qmk::platform::Utf8ToUtf16(tmp / "song.wav");
  CreateFolder(b, u"\\", u"Music");
  TAddResult ok = AddFile(b, u"\\Music\\", src, u"", u"Song.wav");
  ASSERT_TRUE(ok.Added());
  EXPECT_EQ(ok.entry->size, 5u);
  EXPECT_EQ(SourcePath(b, *ok.entry), src);
  // Files go to the folder their path names, whichever folder came before.
  TDirEntry* other = CreateFolder(b, u"\\", u"Other");
  ASSERT_TRUE(AddFile(b, u"\\Other", src, u"", u"b.wav").Added());
  ASSERT_TRUE(AddFile(b, u"\\MUSIC\\", src, u"", u"c.wav").Added());
  ASSERT_TRUE(AddFile(b, u"\\", src, u"", u"d.wav").Added());
  EXPECT_EQ(FindFolder(b, u"\\Music")->entries.size(), 2u);
  EXPECT_EQ(other->entries.size(), 1u);
  // The root holds the two folders and d.wav. The other files went to the folders their paths
  // named.
  EXPECT_EQ(b.root->entries.size(), 3u);  // Music, Other, d.wav
  // A target folder that does not exist means nothing is added.
  EXPECT_FALSE(AddFile(b, u"\\Missing", src, u"", u"x.wav").Added());
  // A missing source file gives kNone, not kRejected.
  EXPECT_EQ(AddFile(b, u"\\", qmk::platform::Utf8ToUtf16(tmp / "gone.wav"), u"", u"g.wav").kind,
            TAddResult::Kind::kNone);
}

TEST(ImageTree, AddFileHandlerCanChangeOrSkipEntries) {
  TImageBuilder b;
  // The hook sees every record before it is added. It can edit the record, as the size of 1 that
  // becomes 2 shows, or set skip, which turns the add into kRejected.
  b.onAddFile = [](const std::u16string*, qmk::platform::TFindData& d, bool& skip) {
    if (d.longName == u"skip.me") skip = true;
    d.SetSize(d.Size() + 1);
  };
  EXPECT_EQ(CreateEntry(b, b.root, FindRecord(u"skip.me", 1), true, 0, nullptr).kind,
            TAddResult::Kind::kRejected);
  TAddResult r = CreateEntry(b, b.root, FindRecord(u"keep.me", 1), true, 0, nullptr);
  ASSERT_TRUE(r.Added());
  EXPECT_EQ(r.entry->size, 2u);
  // A hook that skips everything also refuses folders, and the refused folder leaves no row in the
  // folder table.
  b.onAddFile = [](const std::u16string*, qmk::platform::TFindData&, bool& skip) { skip = true; };
  EXPECT_EQ(CreateFolder(b, u"\\", u"Folder"), nullptr);
  EXPECT_EQ(b.dirsA.size(), 1u);
}

TEST(ImageTree, ImportedEntriesKeepTheirSectorAndDiscTime) {
  TImageBuilder b;
  auto data = FindRecord(u"old.txt", 4000);
  // A nonzero sector marks the entry as imported, and the entry keeps that sector as its start.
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
