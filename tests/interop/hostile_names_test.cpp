// Names Linux allows but discs do not, and command-line paths that add
// nothing: every file reaches the image under a name the readers accept, or
// the job fails naming the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "../engine/engine_test_util.h"
#include "compilation/project_file.h"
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
  qmk::test::WriteFile(tmp / "other/ok.txt", "same name");
  // Each reason has its own text.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{tmp / "ok.txt", tmp / "pipe"}, "Error opening file \\" + tmp / "pipe" + "\\"},
      {{tmp / "ok.txt", big}, "Error File: \"" + big + "\" is larger than 4294967296 Bytes."},
      {{tmp / "list.m3u"}, "Error opening file \\" + tmp / "gone.txt" + "\\"},
      // The first path is added last, so it is the one whose name is taken.
      {{tmp / "ok.txt", tmp / "other/ok.txt"},
       "The name of \"" + tmp / "ok.txt" + "\" is already used at this place of the compilation"},
  };
  for (const auto& [paths, text] : cases) {
    std::vector<std::string> args = {"-o", tmp / "out.iso"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto r = Mkiso(args);
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.iso")) << text;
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

// A project may name its items anything: separators, dot names, the empty
// name and two items of one name. Each comes back as a file of its own
// under a plain name; nothing lands outside the image's root.
TEST(HostileNames, ProjectItemNamesComeBackAsPlainNames) {
  TTempDir tmp;
  qmk::compilation::TCompilation source;
  TFiles expected;
  const std::pair<std::u16string, std::string> items[] = {
      {u"x.txt", "x.txt"}, {u"x.txt", "x (2).txt"}, {u"a/b.txt", "a_b.txt"},
      {u"..", "__"},       {u".", "_"},             {u"", "_ (2)"},
      {u"../../x", ".._.._x"}, {u"/abs/path", "_abs_path"}, {u"sub\\..\\x", "sub_.._x"},
  };
  int n = 0;
  for (const auto& [name, onDisc] : items) {
    const std::string path = tmp / ("src/" + std::to_string(++n));
    const std::string data = "item " + std::to_string(n) + "\n";
    qmk::test::WriteFile(path, data);
    auto node = std::make_unique<qmk::compilation::TQueueNode>();
    node->item.Name = name;
    node->item.Path = path;
    node->item.Size = static_cast<std::int64_t>(data.size());
    source.Root().Append(std::move(node));
    expected[onDisc] = data;
  }
  ASSERT_TRUE(qmk::compilation::SaveProject(tmp / "hostile.qmk", source, "HOSTILE"));
  auto r = Mkiso({"-o", tmp / "out.iso", "--project", tmp / "hostile.qmk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE((r.out + r.err).find("File renamed to x (2).txt"), std::string::npos) << r.out << r.err;
  for (const char* reader : {"xorriso", "bsdtar", "7z"}) {
    TFiles got = Extract(reader, tmp / "out.iso", tmp / (std::string("x-") + reader));
    EXPECT_EQ(got, expected) << reader;
  }
  EXPECT_FALSE(fs::exists(tmp / "x") || fs::exists("/abs/path"));
}

// Joliet names may not hold * ? : " < > | \\ ; (readers refuse them, or take
// ";" for the version): they become "_" there, and stay unique.
TEST(HostileNames, JolietNamesHoldNoForbiddenCharacters) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "src/what?*:\"<>|\\.txt", "forbidden\n");
  qmk::test::WriteFile(tmp / "src/what________.txt", "plain\n");
  qmk::test::WriteFile(tmp / "src/semi;colon.txt", "semicolon\n");
  auto r = Mkiso({"-o", tmp / "out.iso", tmp / "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto listed = RunProgram({"isoinfo", "-J", "-f", "-i", tmp / "out.iso"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(listed.out.substr(at, end - at));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"/src", "/src/semi_colon.txt", "/src/what________.txt",
                                             "/src/what______~1.txt"}))
      << listed.out;
  // 7z reads the Joliet tree: both files come back with their contents.
  TFiles got = Extract("7z", tmp / "out.iso", tmp / "x");
  EXPECT_EQ(qmk::test::Contents(got), (std::vector<std::string>{"forbidden\n", "plain\n", "semicolon\n"}));
}

}  // namespace
