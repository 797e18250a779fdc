// Adding routes over path lists: the order of a multi-item add and playlists.
#include "compilation/playlists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "compilation_test_util.h"

using namespace qmk::compilation;
using qmk::test::Children;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

// The first path is added after all the others: a, b, c gives b, c, a.
TEST(AddPathList, FirstItemIsAddedLast) {
  TTempDir tmp;
  for (const char* n : {"a", "b", "c"}) WriteFile(tmp / n, "x");
  TCompilation tree;
  AddPathList(tree, {tmp / "a", tmp / "b", tmp / "c"});
  EXPECT_EQ(Children(tree.Root()), "b,c,a");
}

// Lines starting with # are skipped, CRLF ends a line and spaces are trimmed. Relative entries
// resolve against the playlist's folder, with "\" read as a separator, and absolute ones are kept
// as given. "..\abs.mp3" therefore names abs.mp3 again. Entries are added flat at the root.
TEST(Playlists, M3uEntriesAreAddedInsteadOfThePlaylist) {
  TTempDir tmp;
  WriteFile(tmp / "music/one.mp3", "1");
  WriteFile(tmp / "music/sub/two.mp3", "2");
  WriteFile(tmp / "abs.mp3", "3");
  WriteFile(tmp / "music/list.m3u",
            "#EXTM3U\r\n#EXTINF:123,One\r\none.mp3\r\n  sub/two.mp3  \r\nx\r\n" +
                (tmp / "abs.mp3") + "\r\n..\\abs.mp3\r\ngone.mp3\r\n");
  TCompilation tree;
  auto failed = AddPathList(tree, {tmp / "music/list.m3u"});
  // The duplicate of abs.mp3 is skipped; an entry naming nothing is not
  // added (it is no empty folder) but reported.
  EXPECT_EQ(Children(tree.Root()), "one.mp3,two.mp3,abs.mp3");
  EXPECT_EQ(failed, std::vector<std::string>{tmp / "music/gone.mp3"});
  EXPECT_EQ(tree.Root().children[1]->item.Path, tmp / "music/sub/two.mp3");
}

TEST(Playlists, MixedListsAddThePlaylistFileItself) {
  TTempDir tmp;
  WriteFile(tmp / "list.M3U", "song.mp3\n");
  WriteFile(tmp / "song.mp3", "s");
  TCompilation tree;
  AddPathList(tree, {tmp / "list.M3U", tmp / "song.mp3"});
  // In a list that also holds other items, the playlist is added as a plain file, and it comes
  // last because it was first. An empty list expands nothing and returns false.
  EXPECT_EQ(Children(tree.Root()), "song.mp3,list.M3U");
  EXPECT_FALSE(ExpandPlaylists(tree, {}));
}

// ASX is markup: elements anywhere and in any case, attributes in any
// order and quoting; comments, other elements and broken tags add nothing.
TEST(Playlists, AsxReferencesAndEntities) {
  const std::string text =
      "<ASX version=\"3.0\">\n"
      "<Entry><REF href=\"a&amp;b.wma\"/></Entry>\n"
      "<Entry><REF href='single.wma'/></Entry>\n"
      "<Entry><REF href=\"x&lt;y&gt;&quot;.wma\"/><REF href=\"second.wma\"/></Entry>\n"
      "<entry><ref href=\"lower.wma\"/></entry>\n"
      "<Entry><Ref\n   title=\"t\"\n   HREF = \"split lines.wma\"\n/></Entry>\n"
      "<Entry><REF href=unquoted.wma /><REF href=bare.wma/></Entry>\n"
      "<!-- <REF href=\"commented.wma\"/> -->\n"
      "<ENTRYREF href=\"other.asx\"/><REFX href=\"not-a-ref.wma\"/><REF title=\"no href\"/>\n"
      "<Entry><REF href=\"unterminated\n"
      "<Entry><REF href=\"/abs/c.wma\"/></Entry>\n"
      "<REF href=\"cut off at the end.wma\"";
  // true selects markup parsing, and "/lists" is the base for relative references. Entities are
  // decoded, and only elements named exactly REF with an href count. An unterminated quoted value
  // is dropped without losing the reference on the next line, and a tag cut off at the end adds
  // nothing.
  auto entries = PlaylistEntries(text, true, "/lists");
  std::vector<std::string> expected = {
      "/lists/a&b.wma",  "/lists/single.wma",      "/lists/x<y>\".wma",    "/lists/second.wma",
      "/lists/lower.wma", "/lists/split lines.wma", "/lists/unquoted.wma", "/lists/bare.wma",
      "/abs/c.wma"};
  EXPECT_EQ(entries, expected);
  // The same document as UTF-16 with its byte-order mark, all on one line.
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("<asx><entry><ref href='u.wma'/></entry><entry><ref href='v.wma'/></entry></asx>")) {
    utf16 += ch;
    utf16 += '\0';
  }
  EXPECT_EQ(PlaylistEntries(utf16, true, "/lists"), (std::vector<std::string>{"/lists/u.wma", "/lists/v.wma"}));
}

TEST(Playlists, UnreadablePlaylistStopsTheExpansion) {
  TTempDir tmp;
  WriteFile(tmp / "a.mp3", "a");
  WriteFile(tmp / "b.mp3", "b");
  WriteFile(tmp / "first.m3u", "a.mp3\n");
  WriteFile(tmp / "third.m3u", "b.mp3\n");
  TCompilation tree;
  std::vector<std::string> failed;
  // Expansion returns true but stops at the playlist that cannot be read: third.m3u is never
  // added, and only missing.m3u is reported.
  EXPECT_TRUE(
      ExpandPlaylists(tree, {tmp / "first.m3u", tmp / "missing.m3u", tmp / "third.m3u"}, &failed));
  EXPECT_EQ(Children(tree.Root()), "a.mp3");
  EXPECT_EQ(failed, std::vector<std::string>{tmp / "missing.m3u"});
}

TEST(Playlists, PipeNamedLikeAPlaylistIsRefusedWithoutOpeningIt) {
  TTempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "list.m3u").c_str(), 0600), 0);
  TCompilation tree;
  // Opening the pipe would wait for a writer forever.
  EXPECT_EQ(AddPathList(tree, {tmp / "list.m3u"}), std::vector<std::string>{tmp / "list.m3u"});
  EXPECT_TRUE(tree.Root().children.empty());
}

// With false the text is read as a plain line list. A mark selects UTF-8, UTF-16LE or UTF-16BE.
// Without one, valid UTF-8 is taken as it is, and other bytes are read as 8-bit, so E9 becomes é.
// Every case must give the same UTF-8 entry under "/m".
TEST(Playlists, TextIsReadByItsByteOrderMark) {
  const std::string utf8 = "caf\xC3\xA9.mp3\r\n";
  auto utf16 = [](bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t ch : std::u16string(u"caf\u00E9.mp3\r\n")) {
      char hi = static_cast<char>(ch >> 8), lo = static_cast<char>(ch & 0xFF);
      out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"utf-8 with mark", "\xEF\xBB\xBF" + utf8},
      {"utf-8", utf8},
      {"utf-16le", utf16(false)},
      {"utf-16be", utf16(true)},
      {"8-bit", "caf\xE9.mp3\r\n"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_EQ(PlaylistEntries(text, false, "/m"), std::vector<std::string>{"/m/caf\xC3\xA9.mp3"})
        << what;
  }
}

TEST(Playlists, EntriesWithControlCharactersAreRefused) {
  TTempDir tmp;
  WriteFile(tmp / "ok.mp3", "o");
  // The length 29 is given explicitly so that the embedded NUL stays in the string. The entries
  // holding \x01 and NUL are refused and both are reported as failed.
  WriteFile(tmp / "list.m3u", std::string("ok.mp3\nbad\x01name.mp3\nnul\0.mp3\n", 29));
  TCompilation tree;
  auto failed = AddPathList(tree, {tmp / "list.m3u"});
  EXPECT_EQ(Children(tree.Root()), "ok.mp3");
  EXPECT_EQ(failed.size(), 2u);
}

}  // namespace
