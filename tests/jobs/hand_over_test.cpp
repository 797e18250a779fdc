// Handing the compilation to the engine: the order and names the engine
// receives, the tree emptied as it goes, and the limits of one image.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../test_files.h"
#include "compilation/queue_item.h"
#include "engine/component/disc_forge_pro.h"
#include "jobs/hand_over.h"
#include "platform/text_codec.h"

using namespace qmk;
using compilation::TQueueNode;

namespace {

TQueueNode* Add(TQueueNode& parent, const std::string& name, const std::string& path, bool folder) {
  auto node = std::make_unique<TQueueNode>();
  node->item.Name = platform::Utf8ToUtf16(name);
  node->item.Path = path;
  node->item.IsFolder = folder ? 1 : 0;
  return parent.Append(std::move(node));
}

}  // namespace

TEST(HandOver, FoldersAndFilesArriveDepthFirstAndTheTreeIsEmptyAfterwards) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "a.txt", "aa");
  test::WriteFile(tmp / "b.txt", "bbb");
  TQueueNode root;
  TQueueNode* docs = Add(root, "Docs", "", true);
  Add(*docs, "first.txt", tmp / "a.txt", false);
  TQueueNode* inner = Add(*docs, "Inner", "", true);
  Add(*inner, "second.txt", tmp / "b.txt", false);
  Add(root, "top.txt", tmp / "b.txt", false);

  engine::TDiscForgePro forge;
  std::string failed;
  std::vector<bool> seen;
  ASSERT_EQ(jobs::HandOverToEngine(root, forge, failed, [&](bool folder) { return seen.push_back(folder), true; }),
            jobs::THandOver::kDone);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_TRUE(root.children.empty());
  ASSERT_EQ(forge.FileCount(), 5u);
  EXPECT_EQ(forge.FileLongName(1), u"first.txt");
  EXPECT_EQ(forge.FileSourcePath(1), platform::Utf8ToUtf16(tmp / "a.txt"));
  EXPECT_EQ(forge.FileLongName(3), u"second.txt");
  EXPECT_EQ(forge.FileSourcePath(4), platform::Utf8ToUtf16(tmp / "b.txt"));
}

// Past the engine's tables an item is refused; the job must say why instead
// of blaming the item's source, and nothing of the tree stays behind.
TEST(HandOver, MoreItemsThanOneImageHoldsEndsWithTooManyEntries) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "one.bin", "x");
  struct TCase {
    const char* what;
    size_t folders;  // below the root, each empty
    size_t files;    // in one more folder, all reading the same source
    std::string expectFailed;
  };
  const TCase cases[] = {
      // The root is a folder record of its own: 65,534 more fill the path tables.
      {"folders", engine::kMaxDirEntries, 0, "d65534"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TQueueNode root;
    for (size_t i = 0; i < c.folders; ++i) Add(root, "d" + std::to_string(i), "", true);
    if (c.files > 0) {
      TQueueNode* many = Add(root, "many", "", true);
      for (size_t i = 0; i < c.files; ++i) Add(*many, "f" + std::to_string(i), tmp / "one.bin", false);
    }
    engine::TDiscForgePro forge;
    std::string failed;
    EXPECT_EQ(jobs::HandOverToEngine(root, forge, failed), jobs::THandOver::kTooManyEntries);
    EXPECT_EQ(failed, c.expectFailed);
    EXPECT_TRUE(root.children.empty());
  }
  EXPECT_NE(jobs::TooManyEntriesText().find("65535 folders"), std::string::npos);
}

// Files have no table that fills: a tree past the 200,000 entries images
// once held is handed over whole.
TEST(HandOver, FilesPastTwoHundredThousandAreTakenWhole) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "one.bin", "x");
  TQueueNode root;
  TQueueNode* many = Add(root, "many", "", true);
  constexpr size_t kFiles = 200001;
  for (size_t i = 0; i < kFiles; ++i) Add(*many, "f" + std::to_string(i), tmp / "one.bin", false);
  engine::TDiscForgePro forge;
  std::string failed;
  EXPECT_EQ(jobs::HandOverToEngine(root, forge, failed), jobs::THandOver::kDone) << failed;
  EXPECT_EQ(forge.FileCount(), kFiles + 1);
}

// The sources of a large tree are looked up ahead of the hand-over: the
// file that cannot be read must still be the one named, wherever it is,
// and everything after it stays out of the engine.
TEST(HandOver, AnUnreadableSourceInALargeTreeIsTheOneNamed) {
  test::TTempDir tmp;
  constexpr int kFolders = 3, kPerFolder = 400;
  for (int f = 0; f < kFolders; ++f) {
    std::filesystem::create_directories(tmp / ("src" + std::to_string(f)));
    for (int i = 0; i < kPerFolder; ++i)
      test::WriteFile(tmp / ("src" + std::to_string(f) + "/f" + std::to_string(i)), std::string(i % 7, 'x'));
  }
  for (int missing : {0, 777, kFolders * kPerFolder - 1}) {
    SCOPED_TRACE(missing);
    TQueueNode root;
    std::string missingPath;
    for (int f = 0, n = 0; f < kFolders; ++f) {
      TQueueNode* folder = Add(root, "d" + std::to_string(f), "", true);
      for (int i = 0; i < kPerFolder; ++i, ++n) {
        std::string path = tmp / ("src" + std::to_string(f) + "/f" + std::to_string(i));
        if (n == missing) missingPath = path += ".gone";
        Add(*folder, "f" + std::to_string(i), path, false);
      }
    }
    engine::TDiscForgePro forge;
    std::string failed;
    int files = 0;
    EXPECT_EQ(jobs::HandOverToEngine(root, forge, failed, [&](bool folder) { return files += !folder, true; }),
              jobs::THandOver::kUnreadable);
    EXPECT_EQ(failed, missingPath);
    EXPECT_EQ(files, missing);
    EXPECT_TRUE(root.children.empty());
  }
}

// A folder of the disk the user may not list or enter was added to the
// compilation empty; its files would be missing from a disc that says done.
// Permissions bind ordinary users only, so the hand-over runs as one.
TEST(HandOver, AFolderTheUserCannotReadOrEnterIsTheOneNamed) {
  constexpr uid_t kUser = 65534;  // nobody
  if (geteuid() != 0 && geteuid() != kUser) GTEST_SKIP() << "needs root to act as an ordinary user";
  test::TTempDir tmp;
  chmod(tmp.Path().c_str(), 0755);
  struct TCase {
    mode_t mode;
    bool readable;
  };
  for (const TCase c : {TCase{0000, false}, TCase{0600, false}, TCase{0300, false}, TCase{0700, true}}) {
    SCOPED_TRACE(c.mode);
    const std::string folder = tmp / ("f" + std::to_string(c.mode));
    test::WriteFile(folder + "/inside.txt", "x");
    test::WriteFile(tmp / "top.txt", "top");
    chown(folder.c_str(), kUser, kUser);
    chmod(folder.c_str(), c.mode);
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
                             setresuid(kUser, kUser, kUser) != 0))
        _exit(90);
      TQueueNode root;
      Add(root, "top.txt", tmp / "top.txt", false);
      Add(root, "Sub", folder, true);
      engine::TDiscForgePro forge;
      std::string failed;
      const jobs::THandOver result = jobs::HandOverToEngine(root, forge, failed);
      if (result == jobs::THandOver::kDone) _exit(0);
      _exit(result == jobs::THandOver::kUnreadableFolder && failed == folder ? 1 : 91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.readable ? 0 : 1);
    chmod(folder.c_str(), 0700);
  }
  EXPECT_EQ(jobs::UnreadableFolderText("/a/b"), "Error opening folder \\/a/b\\");
}
