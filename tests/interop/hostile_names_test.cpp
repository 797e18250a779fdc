// Names Linux allows but discs do not, and command-line paths that add
// nothing: every file reaches the image under a name the readers accept, or
// the job fails naming the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "../engine/engine_test_util.h"
#include "process_util.h"
#include "tree_files.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TFiles;
using qmk::test::TTempDir;

namespace {

qmk::test::TRunResult Mkiso(std::vector<std::string> args) {
  args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso"});
  return RunProgram(args);
}

TFiles Extract(const std::string& reader, const std::string& image, const std::string& out) {
  fs::create_directories(out);
  if (reader == "xorriso") {
    RunProgram({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", out});
  } else if (reader == "bsdtar") {
    RunProgram({"bsdtar", "-xf", image, "-C", out});
  } else {
    RunProgram({"7zz", "x", "-y", "-o" + out, image});
  }
  return qmk::test::ReadBack(out);
}

TEST(HostileNames, EveryFileComesBackUnderANameTheReadersAccept) {
  TTempDir tmp;
  TFiles sources;
  auto add = [&](const std::string& rel, const std::string& data) {
    qmk::test::WriteFile(tmp / ("src/" + rel), data);
    sources[rel] = data;
  };
  add("bad\xFF\xFE.txt", "latin-1 bytes\n");
  add("Archiv \xE9t\xE9/inner.txt", "inside a latin-1 folder\n");
  add("Archiv \xE9t\xE9/deeper/more.txt", "further down\n");
  add("CASE.TXT", "upper\n");
  add("Case.txt", "mixed\n");
  add("case.txt", "lower\n");
  add("new\nline.txt", "newline\n");
  add("tab\there\x7F.txt", "tab and delete\n");
  auto r = Mkiso({"-o", tmp / "out.iso", "--no-rock-ridge", tmp / "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The log says which files were renamed to stay apart.
  EXPECT_NE((r.out + r.err).find("Case (2).txt (" + (tmp / "src/Case.txt") + ")"),
            std::string::npos)
      << r.out << r.err;

  const TFiles expected = {
      {"src/bad\xC3\xBF\xC3\xBE.txt", "latin-1 bytes\n"},
      {"src/Archiv \xC3\xA9t\xC3\xA9/inner.txt", "inside a latin-1 folder\n"},
      {"src/Archiv \xC3\xA9t\xC3\xA9/deeper/more.txt", "further down\n"},
      {"src/CASE.TXT", "upper\n"},
      {"src/Case (2).txt", "mixed\n"},
      {"src/case (3).txt", "lower\n"},
      {"src/new_line.txt", "newline\n"},
      {"src/tab_here_.txt", "tab and delete\n"},
  };
  for (const char* reader : {"xorriso", "bsdtar", "7z"}) {
    TFiles got = Extract(reader, tmp / "out.iso", tmp / (std::string("x-") + reader));
    EXPECT_EQ(got, expected) << reader;
  }
  // isoinfo walks the Joliet tree and finds no second "." entry.
  auto listed = RunProgram({"isoinfo", "-J", "-j", "utf-8", "-f", "-i", tmp / "out.iso"});
  EXPECT_EQ(listed.out.find("/."), std::string::npos) << listed.out;

  // Rock Ridge gives Linux readers the names' own bytes back, the ones the
  // other trees had to change included.
  r = Mkiso({"-o", tmp / "rr.iso", tmp / "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  TFiles own;
  for (const auto& [rel, data] : sources) own["src/" + rel] = data;
  for (const char* reader : {"xorriso", "bsdtar"}) {
    TFiles got = Extract(reader, tmp / "rr.iso", tmp / (std::string("rr-") + reader));
    EXPECT_EQ(got, own) << reader;
  }
}

TEST(HostileNames, PrimaryTreeAndVolumeIdHoldOnlyAllowedCharacters) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp /
                           "src/\xFC"
                           "ber new\nline.txt",
                       "a");
  qmk::test::WriteFile(tmp / "src/two dots.tar.gz", "b");
  auto r =
      Mkiso({"-o", tmp / "out.iso", "--no-joliet", "--volume-id", "Backup\x01\xFC", tmp / "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto listed = RunProgram({"isoinfo", "-l", "-i", tmp / "out.iso"});
  ASSERT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("  _BER_NEW_LIN. \n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  TWO_DOTS.TAR \n"), std::string::npos) << listed.out;
  // Every directory record, "." and ".." included, carries a real date.
  EXPECT_EQ(listed.out.find("1900"), std::string::npos) << listed.out;
  auto info = RunProgram({"isoinfo", "-d", "-i", tmp / "out.iso"});
  EXPECT_NE(info.out.find("Volume id: BACKUP__\n"), std::string::npos) << info.out;
  // The contents still come back.
  TFiles got = Extract("7z", tmp / "out.iso", tmp / "x");
  EXPECT_EQ(qmk::test::Contents(got), (std::vector<std::string>{"a", "b"}));
}

TEST(HostileNames, CommandLinePathsThatAddNothingFailTheJob) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "ok.txt", "ok");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  std::string big = tmp / "big.bin";
  qmk::test::WriteFile(big, "");
  fs::resize_file(big, 4294967297ull);
  qmk::test::WriteFile(tmp / "list.m3u", "ok.txt\ngone.txt\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{tmp / "ok.txt", tmp / "pipe"}, tmp / "pipe"},
      {{tmp / "ok.txt", big}, big},
      {{tmp / "list.m3u"}, tmp / "gone.txt"},
  };
  for (const auto& [paths, named] : cases) {
    std::vector<std::string> args = {"-o", tmp / "out.iso"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto r = Mkiso(args);
    EXPECT_EQ(r.status, 1) << named;
    EXPECT_NE(r.err.find("\\" + named + "\\"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.iso")) << named;
  }
}

TEST(HostileNames, PipesGivenAsInputsAreRefusedWithoutBlocking) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "ok.txt", "ok");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((tmp / "fifo.m3u").c_str(), 0600), 0);
  const std::string cli = qmk::test::ToolPath("quillmark-cli");
  const std::vector<std::string> out = {"-o", tmp / "out.iso"};
  const std::vector<std::vector<std::string>> cases = {
      {"--boot", tmp / "fifo", tmp / "ok.txt"},
      {"--project", tmp / "fifo"},
      {tmp / "fifo.m3u"},
  };
  for (const auto& c : cases) {
    // A bounded run: opening a pipe for reading would wait for a writer forever.
    std::vector<std::string> argv = {"timeout", "30", cli, "--quiet", "mkiso"};
    argv.insert(argv.end(), out.begin(), out.end());
    argv.insert(argv.end(), c.begin(), c.end());
    auto r = RunProgram(argv);
    EXPECT_TRUE(r.status == 1 || r.status == 2) << c.front() << " status " << r.status;
    EXPECT_FALSE(r.err.empty()) << c.front();
  }
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));
}

}  // namespace
