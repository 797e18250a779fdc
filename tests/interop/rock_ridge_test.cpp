// Rock Ridge: a tree burned on Linux comes back on Linux as it was (names of
// 255 bytes, permissions, owners, times, symbolic and hard links, deep
// folders), read by xorriso, isoinfo and bsdtar, while the Joliet tree holds
// what other systems can show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>

#include "../engine/engine_test_util.h"
#include "process_util.h"
#include "tree_files.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TTempDir;

namespace {

qmk::test::TRunResult Mkiso(std::vector<std::string> args) {
  args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso"});
  return RunProgram(args);
}

// What a reader must give back of each entry, by path below the root.
struct TNode {
  char type = 'f';     // f file, d folder, l link
  unsigned mode = 0;   // permission bits
  std::string data;    // a file's bytes, a link's target
  int64_t mtime = 0;
  uint64_t inode = 0;
  bool operator==(const TNode& o) const {
    return type == o.type && mode == o.mode && data == o.data && (mtime == 0 || o.mtime == 0 || mtime == o.mtime);
  }
};
using TTree = std::map<std::string, TNode>;

std::ostream& operator<<(std::ostream& out, const TNode& n) {
  return out << n.type << " " << std::oct << n.mode << std::dec << " " << n.data.size() << " bytes t=" << n.mtime;
}

TTree Snapshot(const fs::path& root, bool times) {
  TTree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    TNode n;
    n.mode = st.st_mode & 07777;
    n.inode = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
      n.type = 'l';
      n.mode = 0;  // a link's own bits mean nothing on Linux
      n.data = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      n.type = 'd';
      n.mtime = 0;
    } else {
      n.data = qmk::test::ReadFile(it->path());
      if (times) n.mtime = st.st_mtim.tv_sec;
    }
    tree[it->path().lexically_relative(root).string()] = n;
  }
  return tree;
}

void Chmod(const fs::path& p, unsigned mode) { ASSERT_EQ(chmod(p.c_str(), mode), 0) << p; }

// The source tree of the tests: every kind of entry a backup meets.
struct TSource {
  fs::path root;
  std::string longName = std::string(251, 'n') + ".txt";           // 255 bytes
  std::string longUtf8;                                            // 255 bytes of UTF-8
};

TSource MakeSource(const TTempDir& tmp) {
  TSource s;
  s.root = tmp / "src/home";
  s.longUtf8.clear();
  for (int i = 0; i < 126; ++i) s.longUtf8 += "\xC3\xA9";  // é
  s.longUtf8 += "abc";
  const fs::path r = s.root;
  qmk::test::WriteFile(r / "private.txt", "only mine\n");
  qmk::test::WriteFile(r / "tool.sh", "#!/bin/sh\necho hi\n");
  qmk::test::WriteFile(r / "plain.txt", "plain\n");
  qmk::test::WriteFile(r / s.longName, "long ascii\n");
  qmk::test::WriteFile(r / s.longUtf8, "long utf-8\n");
  qmk::test::WriteFile(r / "empty", "");
  qmk::test::WriteFile(r / "team/shared.txt", "team\n");
  std::string deep = "deep";
  for (int i = 1; i <= 20; ++i) deep += "/level" + std::to_string(i);
  qmk::test::WriteFile(r / deep / "bottom.txt", "twenty levels down\n");
  {
    // A sparse file: a hole, a few bytes, a hole.
    std::ofstream(r / "sparse.img").close();
    fs::resize_file(r / "sparse.img", 3 << 20);
    std::fstream f(r / "sparse.img", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1 << 20);
    f << "in the middle";
  }
  Chmod(r / "private.txt", 0600);
  Chmod(r / "tool.sh", 0755);
  Chmod(r / "plain.txt", 0644);
  Chmod(r / "team", 02775);
  fs::create_directories(r / "secret");
  Chmod(r / "secret", 0700);
  fs::create_symlink("plain.txt", r / "to-file");
  fs::create_symlink("team", r / "to-folder");
  fs::create_symlink("/nowhere/at/all", r / "dangling");
  qmk::test::WriteFile(tmp / "elsewhere.txt", "not on the disc\n");
  fs::create_symlink(tmp / "elsewhere.txt", r / "team/outside");
  fs::create_hard_link(r / "plain.txt", r / "team/plain-again.txt");
  return s;
}

std::string Extract(const std::string& image, const fs::path& out) {
  auto r = RunProgram({"xorriso", "-osirrox", "on", "-hardlinks", "on", "-indev", image, "-extract", "/",
                       out.string()});
  return r.status == 0 ? std::string() : r.err;
}

}  // namespace

TEST(RockRidge, BackupComesBackAsItWasThroughXorrisoAndBsdtar) {
  TTempDir tmp;
  const TSource s = MakeSource(tmp);
  const bool root = geteuid() == 0;
  if (root) ASSERT_EQ(lchown((s.root / "private.txt").c_str(), 1234, 5678), 0);
  const TTree want = Snapshot(tmp / "src", true);

  auto r = Mkiso({"-o", tmp / "out.iso", "--rock-ridge", "backup", s.root});
  ASSERT_EQ(r.status, 0) << r.err;

  ASSERT_EQ(Extract(tmp / "out.iso", tmp / "x"), "");
  TTree got = Snapshot(tmp / "x", true);
  // The folder that keeps the ISO 9660 tree within eight levels is hidden
  // and empty for Rock Ridge readers.
  EXPECT_EQ(got.erase(".rr_moved"), 1u);
  EXPECT_EQ(got, want);
  // Hard links are one file again.
  EXPECT_EQ(got.at("home/plain.txt").inode, got.at("home/team/plain-again.txt").inode);

  // bsdtar reads the same names, modes and links (times it keeps too).
  fs::create_directories(tmp / "b");
  ASSERT_EQ(RunProgram({"bsdtar", "-xpf", tmp / "out.iso", "-C", tmp / "b"}).status, 0);
  EXPECT_EQ(Snapshot(tmp / "b", false), Snapshot(tmp / "src", false));

  // The ISO 9660 tree itself stays within eight levels.
  size_t deepest = 0;
  std::istringstream plain(RunProgram({"isoinfo", "-l", "-i", tmp / "out.iso"}).out);
  for (std::string line; std::getline(plain, line);) {
    if (line.rfind("Directory listing of ", 0) == 0) deepest = std::max<size_t>(deepest, std::count(line.begin(), line.end(), '/'));
  }
  EXPECT_GT(deepest, 1u);
  EXPECT_LE(deepest, 8u);

  // isoinfo shows the link counts and the targets; xorriso the owners.
  auto listing = RunProgram({"isoinfo", "-R", "-l", "-i", tmp / "out.iso"}).out;
  EXPECT_NE(listing.find("to-file -> plain.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("dangling -> /nowhere/at/all"), std::string::npos) << listing;
  EXPECT_NE(listing.find(s.longName), std::string::npos);
  EXPECT_NE(listing.find("-rw-r--r--   2"), std::string::npos) << "hard links count 2\n" << listing;
  if (root) {
    auto owners = RunProgram({"xorriso", "-indev", tmp / "out.iso", "-lsl", "/home/private.txt"}).out;
    EXPECT_NE(owners.find(" 1234 "), std::string::npos) << owners;
    EXPECT_NE(owners.find(" 5678 "), std::string::npos) << owners;
  }
}

TEST(RockRidge, ShareMakesEverythingReadableAndOwnedByRoot) {
  TTempDir tmp;
  const TSource s = MakeSource(tmp);
  auto r = Mkiso({"-o", tmp / "out.iso", s.root});  // share is the default
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Extract(tmp / "out.iso", tmp / "x"), "");
  const TTree got = Snapshot(tmp / "x", false);
  EXPECT_EQ(got.at("home/private.txt").mode, 0444u);
  EXPECT_EQ(got.at("home/tool.sh").mode, 0555u);
  EXPECT_EQ(got.at("home/secret").mode, 0555u);
  EXPECT_EQ(got.at("home/team").mode, 0555u);
  EXPECT_EQ(got.at("home/to-folder").data, "team");
  auto listing = RunProgram({"isoinfo", "-R", "-l", "-i", tmp / "out.iso"}).out;
  EXPECT_EQ(listing.find("1234"), std::string::npos);
}

TEST(RockRidge, JolietGetsWhatLinksPointAtInsideTheDiscAndLeavesTheRestOut) {
  TTempDir tmp;
  const TSource s = MakeSource(tmp);
  auto r = Mkiso({"-o", tmp / "out.iso", s.root});
  ASSERT_EQ(r.status, 0) << r.err;
  // 7-Zip reads the Joliet tree.
  fs::create_directories(tmp / "z");
  ASSERT_EQ(RunProgram({"7zz", "x", "-y", "-o" + (tmp / "z"), tmp / "out.iso"}).status, 0);
  const qmk::test::TFiles joliet = qmk::test::ReadBack(tmp / "z");
  EXPECT_EQ(joliet.at("home/to-file"), "plain\n");
  EXPECT_EQ(joliet.count("home/dangling"), 0u);
  EXPECT_EQ(joliet.count("home/to-folder"), 0u);
  EXPECT_EQ(joliet.count("home/team/outside"), 0u);
  // The same data is written once for all its names.
  auto listing = RunProgram({"isoinfo", "-J", "-l", "-i", tmp / "out.iso"}).out;
  auto extentOf = [&](const std::string& name) {
    const size_t at = listing.find(" " + name + " ");
    EXPECT_NE(at, std::string::npos) << name << "\n" << listing;
    const size_t open = listing.rfind('[', at);
    return listing.substr(open, listing.find(']', open) - open);
  };
  EXPECT_EQ(extentOf("to-file"), extentOf("plain.txt"));
}

TEST(RockRidge, FollowingLinksWritesWhatTheyPointAt) {
  TTempDir tmp;
  const TSource s = MakeSource(tmp);
  auto r = Mkiso({"-o", tmp / "out.iso", "--follow-links", s.root});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Extract(tmp / "out.iso", tmp / "x"), "");
  const TTree got = Snapshot(tmp / "x", false);
  EXPECT_EQ(got.at("home/to-file").type, 'f');
  EXPECT_EQ(got.at("home/to-file").data, "plain\n");
  EXPECT_EQ(got.at("home/to-folder").type, 'd');
  EXPECT_EQ(got.at("home/to-folder/shared.txt").data, "team\n");
  EXPECT_EQ(got.count("home/dangling"), 0u);
}

TEST(RockRidge, WithoutRockRidgeThePrimaryTreeHasNoSystemUseEntries) {
  TTempDir tmp;
  const TSource s = MakeSource(tmp);
  auto r = Mkiso({"-o", tmp / "out.iso", "--no-rock-ridge", s.root});
  ASSERT_EQ(r.status, 0) << r.err;
  auto info = RunProgram({"isoinfo", "-d", "-i", tmp / "out.iso"}).out;
  EXPECT_NE(info.find("NO Rock Ridge present"), std::string::npos) << info;
  r = Mkiso({"-o", tmp / "rr.iso", s.root});
  info = RunProgram({"isoinfo", "-d", "-i", tmp / "rr.iso"}).out;
  EXPECT_NE(info.find("Rock Ridge signatures version 1 found"), std::string::npos) << info;
}
