// The mkiso command's contract: usage errors, failures, the adding rules
// and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <ctime>
#include <filesystem>

#include "../test_files.h"
#include "process_util.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TTempDir;

namespace {

// Prepends the tool path, --quiet and the mkiso command; the result carries the exit status and
// the captured output.
qmk::test::TRunResult Mkiso(std::vector<std::string> args) {
  args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso"});
  return RunProgram(args);
}

// xorriso's -find prints each path quoted, which is why tests search for '/d/name'.
std::string Listing(const std::string& image) {
  return RunProgram({"xorriso", "-indev", image, "-find", "/"}).out;
}

TEST(CliMkiso, UsageErrorsExitWithTwo) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "a.txt", "a");
  // Every case is a usage error; exit code 2 keeps these apart from job failures, which exit with
  // 1.
  const std::vector<std::vector<std::string>> cases = {
      {},                                          // nothing at all
      {tmp / "a.txt"},                             // no output
      {"-o", tmp / "x.iso"},                       // nothing to add
      {"-o", tmp / "x.iso", "--boot", tmp / "a.txt", tmp / "a.txt"},  // not a boot image size
      {"-o", tmp / "x.iso", "--boot", tmp / "missing.img", tmp / "a.txt"},
      {"-o", tmp / "x.iso", "--boot"},
      {"-o", tmp / "x.iso", "--bogus", tmp / "a.txt"},
      {"-o", tmp / "x.iso", "--cache", "lots", tmp / "a.txt"},
  };
  for (const auto& c : cases) {
    auto r = Mkiso(c);
    // The last argument labels the case in failure messages; the empty case prints nothing.
    EXPECT_EQ(r.status, 2) << (c.empty() ? "" : c.back());
    EXPECT_FALSE(r.err.empty());
  }
  // None of the usage errors may create the image; running the tool with no command at all is also
  // a usage error.
  EXPECT_FALSE(fs::exists(tmp / "x.iso"));
  EXPECT_EQ(RunProgram({qmk::test::ToolPath("quillmark-cli")}).status, 2);
}

TEST(CliMkiso, MissingSourceFailsAndKeepsTheOldImage) {
  TTempDir tmp;
  // An existing image must survive a failed build unchanged, and no part file may stay behind.
  qmk::test::WriteFile(tmp / "out.iso", "previous image");
  auto r = Mkiso({"-o", tmp / "out.iso", tmp / "does-not-exist"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error opening file \\" + (tmp / "does-not-exist") + "\\"), std::string::npos) << r.err;
  EXPECT_EQ(qmk::test::ReadFile(tmp / "out.iso"), "previous image");
  EXPECT_FALSE(fs::exists(tmp / "out.iso.part"));
}

TEST(CliMkiso, APlantedPartFileIsNeverWrittenThrough) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "a.txt", "a");
  qmk::test::WriteFile(tmp / "victim", "precious");
  // A symlink sits where the build's part file name would be, pointing at a file that must keep
  // its contents.
  fs::create_symlink(tmp / "victim", tmp / "out.iso.part");
  // umask is process-wide, so it is restored right after the run. A new file gets 0666 & ~027 =
  // 0640.
  const mode_t previous = umask(027);
  auto r = Mkiso({"-o", tmp / "out.iso", tmp / "a.txt"});
  umask(previous);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qmk::test::ReadFile(tmp / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(tmp / "out.iso.part"));
  EXPECT_FALSE(fs::is_symlink(tmp / "out.iso"));
  struct stat st {};
  ASSERT_EQ(stat((tmp / "out.iso").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // what the umask gives a new file
  // Nothing but the planted link, the sources and the image is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 4);
}

// A build that was killed leaves its part file; the next build of the same
// image removes it, and nothing else: not another image's, not one a running
// build holds, not a young one, not a link, not a name of another pattern.
TEST(CliMkiso, StalePartFilesOfKilledBuildsAreRemoved) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "a.txt", "a");
  qmk::test::WriteFile(tmp / "victim", "precious");
  // Aged files are backdated one hour so they count as stale; Young1 keeps the current time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto make = [&](const std::string& name, bool aged) {
    qmk::test::WriteFile(tmp / name, "left behind");
    if (aged) fs::last_write_time(tmp / name, old);
  };
  // The two files that get removed have six characters after "part."; toolong7 has seven,
  // other.iso has another prefix, Held12 is locked, Young1 is young and Link12 is a link.
  make("out.iso.part.AbC123", true);
  make("out.iso.part.zz9ZZ9", true);
  make("out.iso.part.Held12", true);
  make("out.iso.part.Young1", false);
  make("other.iso.part.AbC123", true);
  make("out.iso.part.toolong7", true);
  fs::create_symlink(tmp / "victim", tmp / "out.iso.part.Link12");
  // A running build holds its part file locked.
  const int held = open((tmp / "out.iso.part.Held12").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto r = Mkiso({"-o", tmp / "out.iso", tmp / "a.txt"});
  close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "out.iso.part.AbC123"));
  EXPECT_FALSE(fs::exists(tmp / "out.iso.part.zz9ZZ9"));
  for (const char* kept : {"out.iso.part.Held12", "out.iso.part.Young1", "other.iso.part.AbC123",
                           "out.iso.part.toolong7"})
    EXPECT_EQ(qmk::test::ReadFile(tmp / kept), "left behind") << kept;
  EXPECT_TRUE(fs::is_symlink(tmp / "out.iso.part.Link12"));
  EXPECT_EQ(qmk::test::ReadFile(tmp / "victim"), "precious");
  EXPECT_TRUE(fs::exists(tmp / "out.iso"));
}

TEST(CliMkiso, AddingRulesApplyToTheGivenPaths) {
  TTempDir tmp;
  // 115 x's plus ".mpeg" make 120 characters, over the 106 limit; the shortened name is 101 x's
  // plus ".mpeg", exactly 106.
  std::string longName = std::string(115, 'x') + ".mpeg";  // 120 characters
  qmk::test::WriteFile(tmp / ("d/" + longName), "long");
  qmk::test::WriteFile(tmp / "d/semi;colon.txt", "semi");
  qmk::test::WriteFile(tmp / "d/.dotfile", "hidden");
  std::string tooBig = tmp / "d/too-big.bin";
  qmk::test::WriteFile(tooBig, "");
  // 4294967297 bytes is one byte over the 4294967296 limit in the message, so the file is skipped
  // with an error while the job still succeeds.
  fs::resize_file(tooBig, 4294967297ull);
  // The names the compilation gives are the Joliet names (Rock Ridge keeps
  // the sources' own).
  auto r = Mkiso({"-o", tmp / "out.iso", "--no-rock-ridge", "--volume-id", "My Backup", tmp / "d", tmp / "d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Error File: \"" + tooBig +
                       "\" is larger than 4294967296 Bytes. Files larger than 4.2 GB are not supported."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("File name length > 106 " + longName), std::string::npos);
  std::string shortened = std::string(101, 'x') + ".mpeg";
  EXPECT_NE(r.err.find("File renamed to " + shortened), std::string::npos);
  std::string listing = Listing(tmp / "out.iso");
  EXPECT_NE(listing.find("'/d/" + shortened + "'"), std::string::npos) << listing;
  // The semicolon becomes "_"; the dot file and the oversized file do not reach the image.
  EXPECT_NE(listing.find("'/d/semi_colon.txt'"), std::string::npos);
  EXPECT_EQ(listing.find("dotfile"), std::string::npos);
  EXPECT_EQ(listing.find("too-big"), std::string::npos);
  auto info = RunProgram({"isoinfo", "-d", "-i", tmp / "out.iso"});
  // isoinfo shows the primary volume id in upper case.
  EXPECT_NE(info.out.find("Volume id: MY BACKUP"), std::string::npos) << info.out;
}

TEST(CliMkiso, FilesNamedLikeAudioAreNotProbedAndLeaveStderrQuiet) {
  TTempDir tmp;
  // Files named like audio but holding plain text must be added silently, leaving stderr empty.
  for (const char* name : {"a.mp3", "b.flac", "c.wav", "d.ogg"}) qmk::test::WriteFile(tmp / ("tree/" + std::string(name)), "not audio at all\n");
  auto r = Mkiso({"-o", tmp / "out.iso", tmp / "tree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(Listing(tmp / "out.iso").find("'/tree/a.mp3'"), std::string::npos);
}

TEST(CliMkiso, DefaultVolumeNameIsTheDataPatternWithRunningNumberOne) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "a.txt", "a");
  // A program folder of its own, so the running number starts at 1.
  ASSERT_EQ(RunProgram({qmk::test::ToolPath("quillmark-cli"), "--home", tmp.Path(), "--quiet", "mkiso", "-o", tmp / "out.iso",
                        tmp / "a.txt"})
                .status,
            0);
  // Expected name is DISC 1 followed by day, month and two-digit year of today's local date.
  // tm_mon counts from 0, hence the +1, and tm_year counts from 1900, hence the % 100.
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char expected[32];
  std::snprintf(expected, sizeof expected, "DISC 1 %02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
  auto info = RunProgram({"isoinfo", "-d", "-i", tmp / "out.iso"});
  EXPECT_NE(info.out.find(std::string("Volume id: ") + expected), std::string::npos) << info.out;
}

}  // namespace
