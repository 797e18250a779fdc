// The rules of the compilation tree: adding, names, duplicates, removing,
// renaming, hand-made folders, deleting, moving, sorting and totals.
#include "compilation/compilation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "compilation_test_util.h"

namespace fs = std::filesystem;
using namespace qmk::compilation;
using qmk::test::Children;
using qmk::test::TRecordingHost;
using qmk::test::TScriptedProbe;
using qmk::test::TTempDir;
using qmk::test::Utf8;
using qmk::test::WriteFile;

namespace {

// The tree is built over the recording host and the scripted probe, so the tests can observe its
// log lines, its ShowTree calls and the durations it stores.
struct TFixture : ::testing::Test {
  TTempDir tmp;
  TRecordingHost host;
  TScriptedProbe probe;
  TCompilation tree{&host, &probe};
};

using CompilationAdd = TFixture;

// A compilation of 200,000 items holds 200,000 of these: a field added in
// the wrong place pads every one of them.
TEST(CompilationItem, RecordHasNoPadding) { EXPECT_LE(sizeof(QueueItem), 136u); }

// 4294967296 bytes (2^32) is accepted, and one byte more is refused with a single logged error.
// filesAdded counts only the file that was accepted.
TEST_F(CompilationAdd, FileSizeLimitIsTwoToTheThirtySecond) {
  std::string exact = tmp / "exact.bin", over = tmp / "over.bin";
  WriteFile(exact, "");
  WriteFile(over, "");
  // resize_file grows the empty files to these sizes without the test writing their contents.
  fs::resize_file(exact, 4294967296ull);
  fs::resize_file(over, 4294967297ull);
  ASSERT_NE(tree.AddPath(exact), nullptr);
  EXPECT_EQ(tree.AddPath(over), nullptr);
  EXPECT_EQ(Children(tree.Root()), "exact.bin");
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0],
            "Error File: \"" + over +
                "\" is larger than 4294967296 Bytes. Files larger than 4.2 GB are not supported.");
  EXPECT_EQ(tree.filesAdded, 1u);
  // A size given by a folder listing is taken as it is.
  EXPECT_EQ(tree.AddPath(tmp / "listed.bin", nullptr, 4294967297LL), nullptr);
}

// Names longer than 106 characters are cut and each cut logs two lines. The 120-character file
// keeps its extension (101 + ".mpeg" = 106), and the folder keeps its first 106 characters. The
// semicolon becomes "_" with no log line, which is why there are exactly four lines.
TEST_F(CompilationAdd, LongNamesAreShortenedAndLogged) {
  std::string file = std::string(115, 'f') + ".mpeg";
  std::string folder = std::string(110, 'd');
  WriteFile(tmp / file, "x");
  fs::create_directories(tmp / folder);
  WriteFile(tmp / ("semi;colon.txt"), "x");
  tree.AddPath(tmp / file);
  tree.AddPath(tmp / folder);
  tree.AddPath(tmp / "semi;colon.txt");
  std::string shortFile = std::string(101, 'f') + ".mpeg";
  ASSERT_EQ(host.lines.size(), 4u);
  EXPECT_EQ(host.lines[0], "File name length > 106 " + file);
  EXPECT_EQ(host.lines[1], "File renamed to " + shortFile);
  EXPECT_EQ(host.lines[2], "Folder name length > 106 " + folder);
  EXPECT_EQ(host.lines[3], "Folder renamed to " + folder.substr(0, 106));
  EXPECT_EQ(Children(tree.Root()), shortFile + "," + folder.substr(0, 106) + "/,semi_colon.txt");
  EXPECT_EQ(tree.Root().children[0]->item.Path, tmp / file);  // the source stays
}

// At the same level, names are compared ignoring case and duplicates are skipped without a log
// line. Here the folder b/a meets the existing "a", the second One.txt meets the root copy, and
// one.TXT meets a/One.txt. Passing a file node as the parent targets that file's folder.
TEST_F(CompilationAdd, DuplicatesAreSkippedPerFolder) {
  WriteFile(tmp / "a/One.txt", "1");
  WriteFile(tmp / "b/a/Other.txt", "22");
  WriteFile(tmp / "one.TXT", "333");
  tree.AddPath(tmp / "a");
  tree.AddPath(tmp / "b/a");  // a folder of the same name adds nothing
  tree.AddPath(tmp / "a/One.txt");
  tree.AddPath(tmp / "a/One.txt");  // one item at the root
  TQueueNode* folderA = tree.Root().children[0].get();
  tree.AddPath(tmp / "one.TXT", folderA);  // same name ignoring case in a: skipped
  tree.AddPath(tmp / "a/One.txt", folderA->children[0].get());  // a file's parent is used
  EXPECT_EQ(Children(tree.Root()), "a/,One.txt");
  EXPECT_EQ(Children(*folderA), "One.txt");
  // Two files were added, a/One.txt inside a and One.txt at the root, and one folder, a itself.
  EXPECT_EQ(tree.filesAdded, 2u);
  EXPECT_EQ(tree.foldersAdded, 1u);
  EXPECT_TRUE(host.lines.empty());
}

// Unlike separate adds, the entries of one listed folder are never dropped. A clash gets " (n)"
// before the extension, so Case.txt becomes "Case (2).txt" and case.txt becomes "case (3).txt".
// semi;colon turns into semi_colon and pushes the real semi_colon to "(2)". Each rename is logged
// with its source path, and the newline turned into "_" is logged as well.
TEST_F(CompilationAdd, EveryEntryOfAListedFolderIsKeptUnderItsOwnName) {
  WriteFile(tmp / "d/CASE.TXT", "1");
  WriteFile(tmp / "d/Case.txt", "2");
  WriteFile(tmp / "d/case.txt", "3");
  WriteFile(tmp / "d/sub/x", "4");
  WriteFile(tmp / "d/SUB/y", "5");
  WriteFile(tmp / "d/semi;colon", "6");
  WriteFile(tmp / "d/semi_colon", "7");
  WriteFile(tmp / "d/latin\xE9\xFF/z", "8");
  WriteFile(tmp / "d/new\nline", "9");
  TQueueNode* d = tree.AddPath(tmp / "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Children(*d),
            "CASE.TXT,Case (2).txt,SUB/,case (3).txt,latin\xC3\xA9\xC3\xBF/,new_line,"
            "semi_colon,semi_colon (2),sub (2)/");
  // In the expected order the latin folder is the fifth child. Its name is shown as UTF-8 é and ÿ,
  // while Path keeps the original Latin-1 bytes.
  TQueueNode* latin = d->children[4].get();
  EXPECT_EQ(latin->item.Path, tmp / "d/latin\xE9\xFF");  // the bytes to read it by stay
  EXPECT_EQ(latin->children[0]->item.Path, tmp / "d/latin\xE9\xFF/z");
  // The nine files are the three case variants, sub/x, SUB/y, both semicolon names, latin/z and
  // new\nline.
  EXPECT_EQ(tree.filesAdded, 9u);
  EXPECT_EQ(host.lines, (std::vector<std::string>{
                            "File renamed to Case (2).txt (" + (tmp / "d/Case.txt") + ")",
                            "File renamed to case (3).txt (" + (tmp / "d/case.txt") + ")",
                            "File renamed to new_line (" + (tmp / "d/new\nline") + ")",
                            "File renamed to semi_colon (2) (" + (tmp / "d/semi_colon") + ")",
                            "Folder renamed to sub (2) (" + (tmp / "d/sub") + ")",
                        }));
}

// Names that begin with a dot are skipped, including the whole .git folder, while an empty folder
// is kept. The totals count 3 files (2 + 1 + 3 = 6 bytes) and 4 folders: top, empty, sub and deep.
// One AddPath shows the tree once.
TEST_F(CompilationAdd, FoldersRecurseInListingOrderSkippingDotNames) {
  WriteFile(tmp / "top/b.txt", "bb");
  WriteFile(tmp / "top/a.txt", "a");
  WriteFile(tmp / "top/.hidden", "h");
  WriteFile(tmp / "top/.git/config", "c");
  WriteFile(tmp / "top/sub/deep/c.txt", "ccc");
  fs::create_directories(tmp / "top/empty");
  TQueueNode* top = tree.AddPath(tmp / "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Children(*top), "a.txt,b.txt,empty/,sub/");
  EXPECT_EQ(top->children[1]->item.Size, 2);
  auto totals = tree.Totals();
  EXPECT_EQ(totals.files, 3u);
  EXPECT_EQ(totals.folders, 4u);
  EXPECT_EQ(totals.bytes, 6);
  EXPECT_EQ(tree.foldersAdded, 4u);
  EXPECT_EQ(host.treeShown, 1);
}

// A path given as "folder/." or "sub/.." adds the folder under its real
// name, never as an item named "." or "..".
TEST_F(CompilationAdd, DotPathsAddTheFolderUnderItsRealName) {
  WriteFile(tmp / "real/sub/a.txt", "a");
  WriteFile(tmp / "other/sub/b.txt", "b");
  // "real/." is added as real, and "other/sub/.." is added as other with sub inside it.
  ASSERT_NE(tree.AddPath(tmp / "real/."), nullptr);
  ASSERT_NE(tree.AddPath(tmp / "other/sub/.."), nullptr);
  EXPECT_EQ(Children(tree.Root()), "real/,other/");
  EXPECT_EQ(Children(*tree.Root().children[1]), "sub/");
}

// A path that does not exist still yields a node: an empty folder under that name.
TEST_F(CompilationAdd, MissingPathBecomesAnEmptyFolderAndBurningAddsNothing) {
  TQueueNode* ghost = tree.AddPath(tmp / "nothing-here");
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->IsFolder());
  EXPECT_TRUE(ghost->children.empty());
  // A pipe has nothing to write and would block the reader.
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(tree.AddPath(tmp / "pipe"), nullptr);
  EXPECT_EQ(tree.Root().children.size(), 1u);
  // While the host reports a burn in progress, AddPath adds nothing and returns null.
  host.burning = true;
  WriteFile(tmp / "f.txt", "x");
  EXPECT_EQ(tree.AddPath(tmp / "f.txt"), nullptr);
}

// A file is audio when the probe returns a duration. A path the probe does not know gives -1, and
// a probe that throws is caught, leaving the item at -1 and not audio. Only audio durations are
// summed in the totals.
TEST_F(CompilationAdd, EveryFileIsProbedForItsDuration) {
  WriteFile(tmp / "song.mp3", "x");
  WriteFile(tmp / "broken.mp3", "x");
  WriteFile(tmp / "text.txt", "x");
  probe.seconds[tmp / "song.mp3"] = 125.5;
  probe.failing[tmp / "broken.mp3"] = true;
  tree.AddPath(tmp / "song.mp3");
  tree.AddPath(tmp / "broken.mp3");
  tree.AddPath(tmp / "text.txt");
  const auto& c = tree.Root().children;
  EXPECT_TRUE(c[0]->item.IsAudio);
  EXPECT_DOUBLE_EQ(c[0]->item.Duration, 125.5);
  for (int i : {1, 2}) {
    EXPECT_FALSE(c[i]->item.IsAudio);
    EXPECT_DOUBLE_EQ(c[i]->item.Duration, -1.0);
  }
  auto totals = tree.Totals();
  EXPECT_TRUE(totals.anyAudio);
  EXPECT_DOUBLE_EQ(totals.audioSeconds, 125.5);
}

// An argument matches a top-level item by its name or by its full path, ignoring case. The last
// call fails because alpha.txt is already gone.
TEST_F(CompilationAdd, RemoveTopLevelMatchesPathOrNameIgnoringCase) {
  WriteFile(tmp / "Alpha.txt", "x");
  WriteFile(tmp / "beta.txt", "x");
  tree.AddPath(tmp / "Alpha.txt");
  tree.AddPath(tmp / "beta.txt");
  EXPECT_TRUE(tree.RemoveTopLevel("BETA.TXT"));
  EXPECT_TRUE(tree.RemoveTopLevel(tmp / "alpha.txt"));
  EXPECT_FALSE(tree.RemoveTopLevel("alpha.txt"));
  EXPECT_TRUE(tree.Empty());
}

using CompilationEdit = TFixture;

// All cases rename the same node in turn. Every case that fails or is ignored leaves the name
// "abc". "ABC" counts as a duplicate of the node's own name. Spaces are trimmed before the checks,
// so " . " is reported as ".", an all-space name is Ignored with no message, and 120 characters
// are cut to 106.
TEST_F(CompilationEdit, RenameRules) {
  WriteFile(tmp / "abc", "x");
  WriteFile(tmp / "other", "x");
  TQueueNode* abc = tree.AddPath(tmp / "abc");
  tree.AddPath(tmp / "other");
  struct TCase {
    std::u16string text;
    TEditResult result;
    std::string message;
    std::string nameAfter;
  } cases[] = {
      {u"ABC", TEditResult::DuplicateName, "Name \"ABC\" already exists!!!", "abc"},
      {u"Other", TEditResult::DuplicateName, "Name \"Other\" already exists!!!", "abc"},
      {u"a|b", TEditResult::InvalidName, "Invalid name \"a|b\"!!!", "abc"},
      {u"a\nb", TEditResult::InvalidName, "Invalid name \"a\nb\"!!!", "abc"},
      {u"..", TEditResult::InvalidName, "Invalid name \"..\"!!!", "abc"},
      {u" . ", TEditResult::InvalidName, "Invalid name \".\"!!!", "abc"},
      {u"   ", TEditResult::Ignored, "", "abc"},
      {u"  new name  ", TEditResult::Done, "", "new name"},
      {std::u16string(120, u'n'), TEditResult::Done, "", std::string(106, 'n')},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(tree.Rename(*abc, c.text, message), c.result) << Utf8(c.text);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Utf8(abc->item.Name), c.nameAfter);
  }
  // Renaming never changes the source path.
  EXPECT_EQ(abc->item.Path, tmp / "abc");
  std::string message;
  // While a project is loading, Rename ignores every request.
  tree.loadingProject = true;
  EXPECT_EQ(tree.Rename(*abc, u"later", message), TEditResult::Ignored);
}

// A file given as the target puts the new folder into that file's parent. ';' becomes '_', and the
// folder gets an empty Path, attribute 16, the given Modified value, and flags marking its details
// as already loaded. Duplicates are checked after that replacement and ignoring case, so "X_Y"
// clashes with "x_y". A null target appends at the root.
TEST_F(CompilationEdit, NewFolderTargetsAndChecks) {
  WriteFile(tmp / "d/f.txt", "x");
  TQueueNode* d = tree.AddPath(tmp / "d");
  TQueueNode* f = d->children[0].get();
  TQueueNode* made = nullptr;
  std::string message;
  EXPECT_EQ(tree.NewFolder(f, u"x;y", 45000.5, message, &made), TEditResult::Done);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent, d);  // a file's parent receives it
  EXPECT_EQ(Utf8(made->item.Name), "x_y");
  EXPECT_TRUE(made->item.Path.empty());
  EXPECT_EQ(made->item.Attributes, 16);
  EXPECT_DOUBLE_EQ(made->item.Modified, 45000.5);
  EXPECT_TRUE(made->item.DetailsLoaded && made->item.IconsResolved && made->item.IsFolder);
  EXPECT_EQ(tree.NewFolder(d, u"X_Y", 0, message), TEditResult::DuplicateName);
  EXPECT_EQ(tree.NewFolder(nullptr, u"bad*name", 0, message), TEditResult::InvalidName);
  EXPECT_EQ(message, "Invalid name \"bad*name\"!!!");
  EXPECT_EQ(tree.NewFolder(nullptr, u" ", 0, message), TEditResult::Ignored);
  EXPECT_EQ(tree.NewFolder(nullptr, u"root one", 0, message), TEditResult::Done);
  EXPECT_EQ(Children(tree.Root()), "d/,root one/");
  EXPECT_EQ(qmk::compilation::TotalsBelow(*made).bytes, 0);
}

// f lies inside d, so deleting d already takes f; passing both must still remove the subtree only
// once.
TEST_F(CompilationEdit, DeleteRemovesSubtreesOnce) {
  WriteFile(tmp / "d/e/f.txt", "x");
  WriteFile(tmp / "g.txt", "x");
  TQueueNode* d = tree.AddPath(tmp / "d");
  tree.AddPath(tmp / "g.txt");
  TQueueNode* f = d->children[0]->children[0].get();
  tree.Delete({f, d});  // f goes with d
  EXPECT_EQ(Children(tree.Root()), "g.txt");
}

// Drop positions: every case starts from root: F1/(a,b) F2/ x y
TEST_F(CompilationEdit, MoveDropPositions) {
  struct TCase {
    const char* label;
    std::vector<std::string> moved;
    std::string target;
    TDropPosition position;
    std::string root, f1;
  } cases[] = {
      {"above folder", {"y"}, "F2", TDropPosition::Above, "F1/,y,F2/,x", "a,b"},
      {"on folder", {"x", "y"}, "F1", TDropPosition::On, "F1/,F2/", "a,b,x,y"},
      {"below folder", {"y", "x"}, "F1", TDropPosition::Below, "F1/,x,y,F2/", "a,b"},
      {"on file means before it", {"y"}, "b", TDropPosition::On, "F1/,F2/,x", "a,y,b"},
      {"below file means before it", {"a"}, "x", TDropPosition::Below, "F1/,F2/,a,x,y", "b"},
      {"nowhere", {"a"}, "", TDropPosition::Nowhere, "F1/,F2/,x,y,a", "b"},
      {"into itself stays", {"F1"}, "a", TDropPosition::Above, "F1/,F2/,x,y", "a,b"},
  };
  // Each case builds a fresh tree with no host. Above inserts before the target and On a folder
  // appends inside it. Below a folder inserts after it, with moved nodes in tree order rather than
  // list order ({y, x} lands as x, y). On or Below a file inserts before that file, and Nowhere
  // appends at the root. Moving a folder into its own child changes nothing.
  for (const auto& c : cases) {
    TCompilation t;
    TQueueNode& root = t.Root();
    auto make = [](const char* name, bool folder) {
      auto n = std::make_unique<TQueueNode>();
      n->item.Name = qmk::platform::Utf8ToUtf16(name);
      n->item.IsFolder = folder;
      return n;
    };
    TQueueNode* f1 = root.Append(make("F1", true));
    f1->Append(make("a", false));
    f1->Append(make("b", false));
    root.Append(make("F2", true));
    root.Append(make("x", false));
    root.Append(make("y", false));
    // Searches every node by name; the names in this tree are unique.
    auto find = [&](const std::string& name) -> TQueueNode* {
      for (TQueueNode* n : t.AllNodes())
        if (Utf8(n->item.Name) == name) return n;
      return nullptr;
    };
    std::vector<TQueueNode*> moved;
    for (const auto& m : c.moved) moved.push_back(find(m));
    t.Move(moved, c.target.empty() ? nullptr : find(c.target), c.position);
    EXPECT_EQ(Children(root), c.root) << c.label;
    EXPECT_EQ(Children(*find("F1")), c.f1) << c.label;
  }
}

// Unlike AddPath, Move neither renames nor skips a clashing name, so the folder ends up with two
// same.txt.
TEST_F(CompilationEdit, MovingKeepsNamesEvenWhenTheyCollide) {
  WriteFile(tmp / "d/same.txt", "x");
  WriteFile(tmp / "same.txt", "x");
  TQueueNode* d = tree.AddPath(tmp / "d");
  TQueueNode* rootSame = tree.AddPath(tmp / "same.txt");
  tree.Move({rootSame}, d, TDropPosition::On);
  EXPECT_EQ(Children(*d), "same.txt,same.txt");
}

// The first argument is the column and the second tells a left click from a right one. A right
// click changes nothing and returns false. Sorting puts folders first, orders names ignoring case
// and applies to every level.
TEST_F(CompilationEdit, SortingFollowsHeaderClicks) {
  for (const char* n : {"b.txt", "C.txt", "a.txt", "Zed/inner2", "Zed/Inner1", "apple/x"})
    WriteFile(tmp / n, "x");
  tree.AddPath(tmp / "b.txt");
  tree.AddPath(tmp / "C.txt");
  tree.AddPath(tmp / "Zed");
  tree.AddPath(tmp / "a.txt");
  tree.AddPath(tmp / "apple");
  const std::string added = "b.txt,C.txt,Zed/,a.txt,apple/";
  EXPECT_FALSE(tree.HeaderClick(0, false));  // right click: nothing
  EXPECT_EQ(Children(tree.Root()), added);
  EXPECT_TRUE(tree.HeaderClick(0, true));  // the first click sorts ascending
  EXPECT_EQ(Children(tree.Root()), "apple/,Zed/,a.txt,b.txt,C.txt");
  EXPECT_EQ(Children(*tree.Root().children[1]), "Inner1,inner2");  // every level
  EXPECT_TRUE(tree.HeaderClick(0, true));  // the next one flips
  // Descending reverses the whole order, folders included.
  EXPECT_EQ(Children(tree.Root()), "C.txt,b.txt,a.txt,Zed/,apple/");
  // Every column sorts, ascending on its first click; equal values by name.
  tree.Root().children[0]->item.Size = 7;   // C.txt
  tree.Root().children[1]->item.Size = 10;  // b.txt
  tree.Root().children[2]->item.Size = 5;   // a.txt
  // Sorting by the size column still puts the folders first and orders the files 5, 7, 10. A
  // second click reverses the whole order.
  EXPECT_TRUE(tree.HeaderClick(2, true));
  EXPECT_EQ(tree.sortColumn, 2);
  EXPECT_EQ(Children(tree.Root()), "apple/,Zed/,a.txt,C.txt,b.txt");
  EXPECT_TRUE(tree.HeaderClick(2, true));
  EXPECT_EQ(Children(tree.Root()), "b.txt,C.txt,a.txt,Zed/,apple/");
}

}  // namespace
