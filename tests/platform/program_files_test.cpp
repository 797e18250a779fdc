// The virtual recorder's library is found the same way by every program: in a
// build tree beside the programs, in an installed tree under ../lib/quillmark,
// or where QMK_VRECORDER_LIBRARY says.
#include "platform/program_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../test_files.h"

namespace qmk::platform {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "ELF";
}

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QMK_VRECORDER_LIBRARY"); }
  void TearDown() override { unsetenv("QMK_VRECORDER_LIBRARY"); }
  test::TTempDir root_;
};

TEST_F(ProgramFilesTest, FindsTheLibraryOfBuildAndInstalledTrees) {
  struct TCase {
    const char* name;
    std::vector<std::string> files;  // relative to the root; programs live in usr/bin
    std::string expected;            // relative to the root; empty: none
  };
  const TCase cases[] = {
      {"build tree", {"usr/bin/libquillmark-vrecorder.so"}, "usr/bin/libquillmark-vrecorder.so"},
      {"installed tree", {"usr/lib/quillmark/libquillmark-vrecorder.so"}, "usr/lib/quillmark/libquillmark-vrecorder.so"},
      {"beside wins", {"usr/bin/libquillmark-vrecorder.so", "usr/lib/quillmark/libquillmark-vrecorder.so"},
       "usr/bin/libquillmark-vrecorder.so"},
      {"not in the plain lib folder", {"usr/lib/libquillmark-vrecorder.so"}, ""},
      {"a folder of that name is no library", {"usr/bin/libquillmark-vrecorder.so/x"}, ""},
      {"nothing", {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tree = fs::path(root_.Path()) / c.name;
    fs::create_directories(tree / "usr/bin");
    for (const std::string& f : c.files) Touch(tree / f);
    const std::string expected = c.expected.empty() ? "" : fs::canonical(tree / c.expected).string();
    EXPECT_EQ(VirtualRecorderLibraryFor((tree / "usr/bin").string()), expected);
  }
}

TEST_F(ProgramFilesTest, InstalledPathIsCanonicalThroughLinkedFolders) {
  // /usr/bin reached through a link (a merged /bin): the path names the real file.
  const fs::path real = fs::path(root_.Path()) / "usr";
  Touch(real / "lib/quillmark/libquillmark-vrecorder.so");
  fs::create_directories(real / "bin");
  fs::create_directory_symlink(real / "bin", fs::path(root_.Path()) / "bin");
  EXPECT_EQ(VirtualRecorderLibraryFor(root_ / "bin"),
            fs::canonical(real / "lib/quillmark/libquillmark-vrecorder.so").string());
}

TEST_F(ProgramFilesTest, EnvironmentOverridesEvenAMissingFile) {
  Touch(fs::path(root_.Path()) / "bin/libquillmark-vrecorder.so");
  setenv("QMK_VRECORDER_LIBRARY", "/nowhere/libother.so", 1);
  // A wrong choice fails when loaded instead of quietly using another library.
  EXPECT_EQ(VirtualRecorderLibraryFor(root_ / "bin"), "/nowhere/libother.so");
  setenv("QMK_VRECORDER_LIBRARY", "", 1);
  EXPECT_EQ(VirtualRecorderLibraryFor(root_ / "bin"),
            fs::canonical(root_ / "bin/libquillmark-vrecorder.so").string());
}

}  // namespace
}  // namespace qmk::platform
