// Command lines to actions: plain lists, project files, every verb, list
// files and what may be deleted, hostile paths.
#include "app/command_executor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../test_files.h"

using namespace qmk::app;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

// Records what the command line asked of the window, one word per call.
struct TRecorder : ICommandTarget {
  std::vector<std::string> calls;
  void LoadProject(const std::string& p) override { calls.push_back("load " + p); }
  void AddPaths(const std::vector<std::string>& paths) override {
    std::string s = "add";
    for (const auto& p : paths) s += " " + p;
    calls.push_back(s);
  }
  void AddPlaylists(const std::vector<std::string>& lists) override {
    std::string s = "playlists";
    for (const auto& p : lists) s += " " + p;
    calls.push_back(s);
  }
  bool RemoveTopLevel(const std::string& t) override {
    calls.push_back("remove " + t);
    return true;
  }
  void RefreshWithTotals() override { calls.push_back("refresh"); }
  void SetWaitCursor(bool) override {}
  void BringToFront() override { calls.push_back("front"); }
  void BurnImage(const std::string& f) override { calls.push_back("burn-image " + f); }
  void EraseDisc() override { calls.push_back("erase"); }
  void DiscInformation() override { calls.push_back("disc-info"); }
  void DeleteAll() override { calls.push_back("delete-all"); }
  void ChooseAndStartBurn() override { calls.push_back("burn"); }
  void ShowDropWindow() override { calls.push_back("fly"); }
  std::string Joined() const {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : "; ") + c;
    return s;
  }
};

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

std::string Outcome(const std::vector<std::string>& args, const std::string& folder) {
  TRecorder recorder;
  RunCommandLine(ParseCommandLine(args, folder, Exists), folder, recorder);
  return recorder.Joined();
}

struct CommandLine : ::testing::Test {
  void SetUp() override {
    for (const char* f : {"x.wav", "y.wav", "z.wav", "a b.txt", "p.qmk", "disc.iso", "one.m3u", "two.ASX"}) {
      WriteFile(tmp / f, "data");
    }
    std::filesystem::create_directories(tmp / "folder");
  }
  std::string List(const std::string& name, const std::string& text) {
    WriteFile(tmp / name, text);
    return tmp / name;
  }
  TTempDir tmp;
};

TEST_F(CommandLine, PlainListsAndProjects) {
  const std::string d = tmp.Path();
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"   "}, ""},
      // Every parameter exists: added in order, relative ones in the caller's folder.
      {{d + "/x.wav", "y.wav", "folder"}, "add " + d + "/x.wav " + d + "/y.wav " + d + "/folder"},
      // One project file (any case of the extension) loads instead of being added.
      {{"p.qmk"}, "load " + d + "/p.qmk"},
      {{d + "/p.qmk", "x.wav"}, "add " + d + "/p.qmk " + d + "/x.wav"},
      // Two existing paths and a missing one: the first becomes the verb.
      {{"x.wav", "y.wav", "missing"}, "refresh"},
      // Verbs are case-insensitive.
      {{"fly"}, "fly"},
      {{"R"}, "front"},
      {{"E"}, "front; erase"},
      {{"i"}, "front; disc-info"},
      {{"C"}, "front; delete-all"},
      {{"B"}, "burn"},
      {{"ab"}, "burn"},
      {{"A"}, ""},
      {{"NOSUCHVERB"}, ""},
      // A verb with a list file that does not exist: refreshed, nothing added.
      {{"A", d + "/nolist"}, "refresh"},
      // Hostile text is a verb and a list file like any other: nothing runs.
      {{"$(rm -rf ~)"}, "refresh"},
      {{"-rf", "~"}, "refresh"},
      {{"`reboot`"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.args, d), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST_F(CommandLine, ListFilesUnderEveryVerb) {
  const std::string d = tmp.Path();
  // Lines 2..n, then line 1; the list file is deleted after use.
  std::string list = List("l1", "x.wav\r\n" + d + "/y.wav\nz.wav\n");
  EXPECT_EQ(Outcome({"A", list}, d), "add " + d + "/y.wav " + d + "/z.wav " + d + "/x.wav; refresh");
  EXPECT_FALSE(Exists(list));

  // The list file's path keeps its case and may hold blanks.
  list = List("My List.txt", "x.wav\n");
  EXPECT_EQ(Outcome({"a", list}, d), "add " + d + "/x.wav; refresh");
  EXPECT_FALSE(Exists(list));

  // Only playlists: their entries, not the playlist files.
  list = List("l2", "one.m3u\ntwo.ASX\n");
  EXPECT_EQ(Outcome({"A", list}, d), "playlists " + d + "/one.m3u " + d + "/two.ASX; refresh");

  // R and RB remove top-level items by the lines as they stand.
  list = List("l3", "x.wav\nfolder\n");
  EXPECT_EQ(Outcome({"R", list}, d), "remove x.wav; remove folder; refresh; front");
  list = List("l4", "x.wav\n");
  EXPECT_EQ(Outcome({"RB", list}, d), "remove x.wav; refresh; burn");

  // BISO with one existing .iso: the image burn, and no verb action after.
  list = List("l5", "disc.iso\n");
  EXPECT_EQ(Outcome({"BISO", list}, d), "burn-image " + d + "/disc.iso");
  EXPECT_FALSE(Exists(list));
  // Two lines, or a file that is not an image: nothing is burned.
  list = List("l6", "disc.iso\ndisc.iso\n");
  EXPECT_EQ(Outcome({"BISO", list}, d), "refresh");
  list = List("l7", "x.wav\n");
  EXPECT_EQ(Outcome({"BISO", list}, d), "refresh");
}

TEST_F(CommandLine, OnlyListFilesOfKnownVerbsOwnedAndRegularAreDeleted) {
  const std::string d = tmp.Path();
  // An unknown verb still adds the lines but leaves the file alone.
  std::string list = List("keep1", "x.wav\n");
  EXPECT_EQ(Outcome({"ADD", list}, d), "add " + d + "/x.wav; refresh");
  EXPECT_TRUE(Exists(list));

  // A symlink as list file: read through, but neither it nor its target is deleted.
  const std::string target = List("target", "x.wav\n");
  const std::string link = tmp / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Outcome({"A", link}, d), "add " + d + "/x.wav; refresh");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(Exists(target));

  // A list that names itself is added, so it stays.
  list = List("self", "x.wav\n" + (tmp / "self") + "\n");
  EXPECT_EQ(Outcome({"A", list}, d), "add " + d + "/self " + d + "/x.wav; refresh");
  EXPECT_TRUE(Exists(list));

  // A folder named as list file is not read and not removed.
  EXPECT_EQ(Outcome({"A", d + "/folder", "extra"}, d), "refresh");
  EXPECT_TRUE(std::filesystem::is_directory(d + "/folder"));
}

TEST(CommandLineParse, PlainFormNeverDeletes) {
  // A handed-over list of existing paths is the plain form, even when the
  // first one looks like a verb: nothing is read as a list, nothing deleted.
  TTempDir tmp;
  WriteFile(tmp / "A", "a file called A");
  WriteFile(tmp / "data.txt", "precious");
  const TCommandLine c = ParseCommandLine({"A", tmp / "data.txt"}, tmp.Path(), Exists);
  EXPECT_EQ(c.form, TCommandForm::PlainList);
  TRecorder recorder;
  RunCommandLine(c, tmp.Path(), recorder);
  EXPECT_TRUE(Exists(tmp / "data.txt"));
  EXPECT_TRUE(Exists(tmp / "A"));
}

}  // namespace
