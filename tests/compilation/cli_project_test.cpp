// quillmark-cli with project files: listing one, and building an image from
// one with the names given in the tree rather than the source names.
#include <gtest/gtest.h>

#include "../interop/process_util.h"
#include "compilation/project_file.h"
#include "compilation_test_util.h"

using namespace qmk::compilation;
using qmk::test::RunProgram;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

std::string Cli() {
  return qmk::test::ToolPath("quillmark-cli");
}

// Each test starts from a saved project holding src with its two files and a hand-made root folder
// named Empty Hand, under the volume name PROJECT VOL.
struct CliProject : ::testing::Test {
  void SetUp() override {
    WriteFile(tmp / "src/data.txt", "payload");
    WriteFile(tmp / "src/inner/deep.bin", "deep");
    TCompilation tree;
    TQueueNode* src = tree.AddPath(tmp / "src");
    std::string message;
    // The listing below shows that children[0] of src is data.txt. Only its name in the tree
    // changes; its source path stays src/data.txt, and both the list and mkiso tests depend on
    // that.
    ASSERT_EQ(tree.Rename(*src->children[0], u"On Disc.txt", message), TEditResult::Done);
    // A null parent puts the folder at the root. It has no source path, so the listing shows
    // MANUALLY CREATED where a path would be.
    ASSERT_EQ(tree.NewFolder(nullptr, u"Empty Hand", 45000, message), TEditResult::Done);
    ASSERT_TRUE(SaveProject(tmp / "p.qmk", tree, "PROJECT VOL"));
  }
  TTempDir tmp;
};

TEST_F(CliProject, ListShowsTheTreeIndented) {
  // Each line indents two spaces per depth. A folder is shown with "/" and its source path, a file
  // with its tree name, its size in bytes and its source path.
  auto r = RunProgram({Cli(), "project", "list", tmp / "p.qmk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Volume: PROJECT VOL\n"
            "src/  " +
                (tmp / "src") +
                "\n"
                "  On Disc.txt  7 bytes  " +
                (tmp / "src/data.txt") +
                "\n"
                "  inner/  " +
                (tmp / "src/inner") +
                "\n"
                "    deep.bin  4 bytes  " +
                (tmp / "src/inner/deep.bin") +
                "\n"
                "Empty Hand/  MANUALLY CREATED\n");
  // A project that cannot be read exits with 1, while a subcommand other than list exits with 2.
  EXPECT_EQ(RunProgram({Cli(), "project", "list", tmp / "missing.qmk"}).status, 1);
  EXPECT_EQ(RunProgram({Cli(), "project", "show", tmp / "p.qmk"}).status, 2);
}

// Names and paths from a project may hold terminal control sequences and
// line ends: the listing shows them escaped, one item per line.
TEST_F(CliProject, ListEscapesControlCharacters) {
  TCompilation tree;
  auto node = std::make_unique<TQueueNode>();
  // The expected output shows this ESC in the name as "_", while the escapes in the path and the
  // volume are written as \x hex, newline included.
  node->item.Name = u"evil\x1b[2J.txt";
  node->item.Path = "/src/evil\x1b]0;title\x07\nfake line";
  node->item.Size = 1;
  tree.Root().Append(std::move(node));
  ASSERT_TRUE(SaveProject(tmp / "evil.qmk", tree, "VOL\x1b[31m"));
  auto r = RunProgram({Cli(), "project", "list", tmp / "evil.qmk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Volume: VOL\\x1b[31m\n"
            "evil_[2J.txt  1 bytes  /src/evil\\x1b]0;title\\x07\\x0afake line\n");
}

TEST_F(CliProject, MkisoWritesTheNamesOfTheTree) {
  auto r =
      RunProgram({Cli(), "--quiet", "mkiso", "-o", tmp / "out.iso", "--project", tmp / "p.qmk"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The files inside the image are listed with xorriso. The path /src/On Disc.txt being present
  // and data.txt being absent show that the tree name was written rather than the source name.
  std::string listing = RunProgram({"xorriso", "-indev", tmp / "out.iso", "-find", "/"}).out;
  EXPECT_NE(listing.find("'/src/On Disc.txt'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/src/inner/deep.bin'"), std::string::npos);
  EXPECT_NE(listing.find("'/Empty Hand'"), std::string::npos);
  EXPECT_EQ(listing.find("data.txt"), std::string::npos);
  // Extracting the renamed file and reading back "payload" shows that its contents still came from
  // src/data.txt.
  auto extracted = RunProgram({"xorriso", "-osirrox", "on", "-indev", tmp / "out.iso", "-extract",
                               "/src/On Disc.txt", tmp / "back.txt"});
  EXPECT_EQ(qmk::test::ReadFile(tmp / "back.txt"), "payload");
  auto info = RunProgram({"isoinfo", "-d", "-i", tmp / "out.iso"});
  EXPECT_NE(info.out.find("Volume id: PROJECT VOL"), std::string::npos) << info.out;
  // A source that vanished since saving fails the job, leaving nothing behind.
  std::remove((tmp / "src/data.txt").c_str());
  // The second build uses the same project after its source file was removed.
  r = RunProgram({Cli(), "--quiet", "mkiso", "-o", tmp / "again.iso", "--project", tmp / "p.qmk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "again.iso"));
  // Giving a source path together with --project is a usage error, so the status is 2.
  EXPECT_EQ(
      RunProgram({Cli(), "mkiso", "-o", tmp / "x.iso", "--project", tmp / "p.qmk", tmp / "src"})
          .status,
      2);
}

}  // namespace
