// Project files: the tree stream byte for byte, round trips, and damaged
// files that must leave the compilation alone.
#include "compilation/project_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "compilation/tree_stream.h"
#include "compilation_test_util.h"
#include "config/table_container.h"

namespace fs = std::filesystem;
using namespace qmk::compilation;
using qmk::test::Children;
using qmk::test::TTempDir;
using qmk::test::Utf8;
using qmk::test::WriteFile;

namespace {

// Writes the value lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01; Put64 does the
// same over eight bytes.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// Copies the double's bit pattern through memcpy rather than a pointer cast, then stores it as a
// little-endian 64-bit value.
void PutDouble(std::string& s, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Put64(s, bits);
}
// Strings carry a 32-bit byte count and no terminator, so an empty string is just four zero bytes.
void PutString(std::string& s, const std::string& text) {
  Put32(s, static_cast<uint32_t>(text.size()));
  s += text;
}

// One node, built by hand from the documented layout.
std::string HandNode(const std::string& name, const std::string& path, bool folder, int64_t size,
                     const std::string& children = "", uint32_t childCount = 0) {
  // The base chunk holds the child count, a fixed 32-bit value, nine bytes of flags and reserved
  // space, and then each child's complete node encoding, so a folder's children are nested inside
  // its own base chunk.
  std::string base;
  Put32(base, childCount);
  Put32(base, 18);
  base += std::string(2, '\0');  // states
  base += std::string(3, '\0');  // alignment, check state, check type
  Put32(base, 0);                // reserved
  base += children;
  std::string user;
  PutString(user, name);
  PutString(user, path);
  PutString(user, "Text document");
  // 0x10 marks a folder and 0x20 a file; the tests read these back as Attributes.
  Put32(user, folder ? 0x10 : 0x20);
  PutDouble(user, 45000.25);
  Put32(user, 7);
  Put32(user, 8);
  Put64(user, static_cast<uint64_t>(size));
  PutDouble(user, -1.0);
  // Only the first of these four flag bytes depends on the folder choice; the other three are the
  // same for every node.
  user += std::string{folder ? '\1' : '\0', '\1', '\1', '\0'};
  std::string caption;
  // Each byte is followed by a zero byte, which is UTF-16LE only for ASCII names, and every name
  // given to this helper is ASCII.
  for (char c : name) caption += std::string{c, '\0'};
  // The body has three chunks, each a tag then a 32-bit length: tag 2 for base, 4 for the item
  // fields, 3 for the caption. The node then wraps the body in tag 1 and its length.
  std::string body;
  Put32(body, 2);
  Put32(body, static_cast<uint32_t>(base.size()));
  body += base;
  Put32(body, 4);
  Put32(body, static_cast<uint32_t>(user.size()));
  body += user;
  Put32(body, 3);
  Put32(body, static_cast<uint32_t>(caption.size()));
  body += caption;
  std::string node;
  Put32(node, 1);
  Put32(node, static_cast<uint32_t>(body.size()));
  return node + body;
}

// The length 12 must be passed because the header contains NUL bytes; built from the bare literal,
// the string would stop at the first zero, at index 3.
const std::string kMagic("\x45\x20\x56\x00\x54\x00\x02\x00\x20\x00\x46\x20", 12);

// Header, a top-level count of 2, the folder "docs" holding "read me.txt", then "top.bin". The
// child's name deliberately differs from the last part of its path.
std::string HandStream() {
  std::string stream = kMagic;
  Put32(stream, 2);
  stream += HandNode("docs", "/src/docs", true, 0,
                     HandNode("read me.txt", "/src/docs/readme.txt", false, 1234), 1);
  stream += HandNode("top.bin", "/src/top.bin", false, 99);
  return stream;
}

TEST(TreeStream, HandBuiltStreamReadsAndWritesBackTheSameBytes) {
  auto root = ReadTreeStream(HandStream());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Children(*root), "docs/,top.bin");
  const QueueItem& readme = root->children[0]->children[0]->item;
  EXPECT_EQ(Utf8(readme.Name), "read me.txt");
  EXPECT_EQ(readme.Path, "/src/docs/readme.txt");
  EXPECT_EQ(readme.TypeName, "Text document");
  EXPECT_EQ(readme.Attributes, 0x20);
  EXPECT_DOUBLE_EQ(readme.Modified, 45000.25);
  EXPECT_EQ(readme.Icon, 8);
  EXPECT_EQ(readme.Size, 1234);
  EXPECT_EQ(readme.DetailsLoaded, 1);
  EXPECT_EQ(readme.IconsResolved, 0);  // looked up again after loading
  // Our writer produces the documented layout exactly (icons flags aside).
  std::string written = WriteTreeStream(*root);
  std::string expected = HandStream();
  // Sizes are compared before the flags are adjusted, because the only bytes that differ are the
  // icons flag.
  ASSERT_EQ(written.size(), expected.size());
  // Reading cleared IconsResolved on all three nodes, so it is set back to 1 to match the
  // hand-built flag bytes.
  for (auto* n :
       {root->children[0].get(), root->children[0]->children[0].get(), root->children[1].get()})
    n->item.IconsResolved = 1;
  EXPECT_EQ(WriteTreeStream(*root), expected);
  EXPECT_EQ(WriteQueueItem(QueueItem{}).size(), 52u);  // the fixed part, length fields included
}

TEST(TreeStream, DamagedStreamsAreRefused) {
  std::string good = HandStream();
  std::vector<std::string> bad;
  // The cuts fall on the empty input, inside the 12-byte header, right after it, inside the 4-byte
  // count, inside the first node, and one byte short of the end.
  for (size_t cut : {0ul, 11ul, 12ul, 15ul, 30ul, good.size() - 1})
    bad.push_back(good.substr(0, cut));
  std::string hugeCount = good;
  // Bytes 12 and 13 are the low bytes of the little-endian top-level count, turning 2 into 65535
  // nodes that the data cannot hold.
  hugeCount[12] = '\xff';
  hugeCount[13] = '\xff';
  bad.push_back(hugeCount);
  std::string hugeChunk = good;
  // Header 12 plus count 4 puts the first node's tag at 16..19 and its length at 20..23. Byte 23
  // is the high byte, so 0x7f claims at least 0x7f000000 bytes.
  hugeChunk[23] = '\x7f';  // size of the first node chunk
  bad.push_back(hugeChunk);
  std::string hugeString = good;
  // First string length of the first node's children: inside the base chunk.
  size_t at = good.find("read me.txt") - 4;
  hugeString[at + 3] = '\x40';
  bad.push_back(hugeString);
  std::string wrongMagic = good;
  wrongMagic[6] = 3;
  bad.push_back(wrongMagic);
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(ReadTreeStream(bad[i]), nullptr) << i;
  // Deep nesting is cut off instead of exhausting the stack.
  std::string node = HandNode("f", "", true, 0);
  // That makes 401 folders, each inside the previous one. The reader must return null here without
  // recursing through every level.
  for (int i = 0; i < 400; ++i) node = HandNode("f", "", true, 0, node, 1);
  std::string deep = kMagic;
  Put32(deep, 1);
  EXPECT_EQ(ReadTreeStream(deep + node), nullptr);
}

// The recording host collects the log lines the compilation emits, and the last test counts them.
struct ProjectFile : ::testing::Test {
  TTempDir tmp;
  qmk::test::TRecordingHost host;
};

TEST_F(ProjectFile, RoundTripKeepsNamesPathsAndHandMadeFolders) {
  WriteFile(tmp / "src/a.txt", "aaaa");
  std::string nonLatin = "Grüße-Ελληνικά-日本語.txt";
  WriteFile(tmp / ("src/" + nonLatin), "b");
  std::string longName = std::string(102, 'L') + ".txt";
  WriteFile(tmp / ("src/" + longName), "c");
  TCompilation tree(&host);
  TQueueNode* src = tree.AddPath(tmp / "src");
  std::string message;
  // Children are listed in byte order, so 'G' (0x47) comes before 'L' and 'a', and children[0] is
  // the non-Latin file, renamed while its path stays the same.
  ASSERT_EQ(tree.Rename(*src->children[0], u"renamed.txt", message), TEditResult::Done);
  TQueueNode* hand = nullptr;
  // A null parent puts the folder at the root; its modified time is checked after loading.
  ASSERT_EQ(tree.NewFolder(nullptr, u"Hand made", 46000.5, message, &hand), TEditResult::Done);
  ASSERT_TRUE(SaveProject(tmp / "p.qmk", tree, "My Volume"));

  TCompilation loaded;
  WriteFile(tmp / "other.txt", "x");
  loaded.AddPath(tmp / "other.txt");  // loading replaces, it does not merge
  // Loading must reset this to 0, just as it replaces the tree added before.
  loaded.importedSession = 3;
  std::string volume = "old";
  ASSERT_TRUE(LoadProject(tmp / "p.qmk", loaded, volume));
  EXPECT_EQ(volume, "My Volume");
  EXPECT_EQ(loaded.importedSession, 0);
  EXPECT_EQ(Children(loaded.Root()), "src/,Hand made/");
  const TQueueNode& s = *loaded.Root().children[0];
  EXPECT_EQ(Children(s), Children(*src));
  EXPECT_EQ(s.children[0]->item.Path, tmp / ("src/" + nonLatin));  // listing order: bytes
  EXPECT_EQ(Utf8(s.children[0]->item.Name), "renamed.txt");
  const QueueItem& h = loaded.Root().children[1]->item;
  EXPECT_TRUE(h.Path.empty());
  EXPECT_EQ(h.Attributes, 16);
  EXPECT_DOUBLE_EQ(h.Modified, 46000.5);
  EXPECT_EQ(h.IconsResolved, 0);
  // 4 + 1 + 1 bytes from the three files; the hand-made folder adds nothing.
  EXPECT_EQ(loaded.Totals().bytes, 6);
}

TEST_F(ProjectFile, EmptyCompilationKeepsTheVolumeName) {
  TCompilation tree;
  std::string bytes = WriteProject(tree.Root(), "Empty Disc");
  qmk::config::TContainerTable table;
  ASSERT_TRUE(qmk::config::ReadContainer(bytes, table));
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.fields[0].name, "C");
  EXPECT_EQ(table.fields[1].typeName, "Blob");
  // An empty tree is the 12-byte header followed by a zero top-level count.
  EXPECT_EQ(table.records[0].cells[1].bytes, kMagic + std::string(4, '\0'));
  WriteFile(tmp / "e.qmk", bytes);
  TCompilation loaded;
  std::string volume;
  ASSERT_TRUE(LoadProject(tmp / "e.qmk", loaded, volume));
  EXPECT_TRUE(loaded.Empty());
  EXPECT_EQ(volume, "Empty Disc");
}

TEST_F(ProjectFile, RecordsInAnyOrderAndDamagedFiles) {
  TCompilation source;
  WriteFile(tmp / "one.txt", "1");
  source.AddPath(tmp / "one.txt");
  std::string stream = WriteTreeStream(source.Root());
  qmk::config::TContainerTable table;
  table.fields = {{"C", "Integer"}, {"A", "Blob"}};
  auto record = [](int kind, std::string data) {
    qmk::config::TContainerRecord r;
    r.cells = {qmk::config::TContainerCell::Integer(kind),
               qmk::config::TContainerCell::Text(std::move(data))};
    return r;
  };
  // An unknown kind 7 is skipped. Two tree records come in, the empty one first, and loading ends
  // with one.txt, so the earlier empty record does not win.
  table.records = {record(2, "Vol"), record(7, "ignored"),
                   record(1, WriteTreeStream(TCompilation().Root())), record(1, stream)};
  WriteFile(tmp / "order.qmk", qmk::config::WriteContainer(table));
  TCompilation loaded;
  std::string volume;
  ASSERT_TRUE(LoadProject(tmp / "order.qmk", loaded, volume));
  EXPECT_EQ(volume, "Vol");
  EXPECT_EQ(Children(loaded.Root()), "one.txt");

  // Damaged: a tree record that does not parse, a truncated container, a
  // missing file. The compilation and the volume name stay as they were.
  table.records = {record(2, "New"), record(1, stream.substr(0, stream.size() - 3))};
  WriteFile(tmp / "bad.qmk", qmk::config::WriteContainer(table));
  std::string whole = qmk::config::WriteContainer(table);
  WriteFile(tmp / "cut.qmk", whole.substr(0, whole.size() / 2));
  for (const char* name : {"bad.qmk", "cut.qmk", "missing.qmk"}) {
    EXPECT_FALSE(LoadProject(tmp / name, loaded, volume)) << name;
    EXPECT_EQ(volume, "Vol");
    EXPECT_EQ(Children(loaded.Root()), "one.txt");
    // The flag set while loading must be cleared on every failure path too.
    EXPECT_FALSE(loaded.loadingProject);
  }
}

TEST_F(ProjectFile, FailedSaveIsReportedAndLeavesNothingBehind) {
  TCompilation tree;
  // A folder of that name cannot be replaced by the file, even by root.
  WriteFile(tmp / "taken.qmk/inside", "keep");
  EXPECT_FALSE(SaveProject(tmp / "taken.qmk", tree, "x"));
  EXPECT_EQ(qmk::test::ReadFile(tmp / "taken.qmk/inside"), "keep");
  // The parent folder does not exist, so neither the file nor any temporary file can be created.
  EXPECT_FALSE(SaveProject(tmp / "no-such-folder/p.qmk", tree, "x"));
  size_t entries = 0;
  // Any leftover temporary file from either failed save would be counted here.
  for (const auto& e : fs::directory_iterator(tmp.Path()))
    entries += e.path().filename() != "taken.qmk";
  EXPECT_EQ(entries, 0u);  // no temporary file left
}

}  // namespace

// A project is a file anyone may have made: its names get the rules of added
// items, so none is a path or a folder's own entry and none is lost to a
// clash in its folder. Every change is logged.
TEST_F(ProjectFile, LoadedNamesGetTheRulesOfAddedItems) {
  TCompilation source;
  // Nodes are appended directly so the project carries the raw names unchanged; files get the path
  // /src/<name>, while folders get an empty path.
  auto add = [](TQueueNode& parent, const std::u16string& name, bool folder) {
    auto node = std::make_unique<TQueueNode>();
    node->item.Name = name;
    node->item.Path = folder ? "" : "/src/" + Utf8(name);
    node->item.IsFolder = folder ? 1 : 0;
    return parent.Append(std::move(node));
  };
  TQueueNode& root = source.Root();
  // X.TXT clashes with x.txt regardless of case and gains " (2)" before its extension. Slashes,
  // backslashes, a whole "." or "..", and the escape byte all become '_'. The empty name becomes
  // "_" and then clashes.
  for (const char16_t* name : {u"x.txt", u"X.TXT", u"a/b.txt", u"..", u".", u"", u"../../x",
                               u"/abs/path", u"sub\\..\\x", u"esc\x1b[2Jhere"})
    add(root, name, false);
  TQueueNode* folder = add(root, u"x.txt", true);
  add(*folder, u"same", false);
  add(*folder, u"same", false);
  WriteFile(tmp / "hostile.qmk", WriteProject(root, "Vol"));

  TCompilation loaded(&host);
  std::string volume;
  ASSERT_TRUE(LoadProject(tmp / "hostile.qmk", loaded, volume));
  EXPECT_EQ(Children(loaded.Root()),
            "x.txt,X (2).TXT,a_b.txt,__,_,_ (2),.._.._x,_abs_path,sub_.._x,esc_[2Jhere,x.txt (2)/");
  EXPECT_EQ(Children(*loaded.Root().children.back()), "same,same (2)");
  // The renamed duplicate must point to the loaded folder as its parent, not to a node of the
  // source tree.
  EXPECT_EQ(loaded.Root().children.back()->children[1]->parent, loaded.Root().children.back().get());
  std::string log;
  for (const auto& line : host.lines) log += line + "\n";
  EXPECT_NE(log.find("File renamed to X (2).TXT (/src/X.TXT)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("File renamed to a_b.txt (/src/a/b.txt)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Folder renamed to x.txt (2)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("File renamed to same (2) (/src/same)\n"), std::string::npos) << log;
  // The exact count makes any extra or missing notice fail, not just the four lines checked above.
  EXPECT_EQ(host.lines.size(), 12u) << log;
}
