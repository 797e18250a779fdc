// A disc that a job calls done is read back whole by other readers, and a
// burn that could not finish never leaves a disc that looks good: growing
// rewritable discs, burns stopped by a write error or a kill, simulated
// burns, images that are not whole, waits ended by the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "burn_fixture.h"

namespace fs = std::filesystem;
using qmk::test::BurnTest;
using qmk::test::RunProgram;
using qmk::test::TFiles;

namespace {

using DiscIntegrity = BurnTest;

// The sessions and tracks the drive holds, as its status lists them.
std::string Layout(const std::string& status) {
  std::istringstream lines(status);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("track", 0) == 0 || line.rfind("sessions", 0) == 0) kept += line + "\n";
  }
  return kept;
}

// Each session imports the whole volume before it: readers of the disc find
// the three trees through the descriptors at LBA 16.
TEST_F(DiscIntegrity, RewritableDiscsGrowSessionBySession) {
  for (const char* m : {"bd-re", "dvd+rw", "dvd-ram", "dvd-rw"}) {
    SCOPED_TRACE(m);
    Insert(m);
    TFiles all;
    std::string used;
    for (int session = 1; session <= 3; ++session) {
      const std::string name = std::string("grow") + std::to_string(session);
      TFiles tree = MakeTree(name, static_cast<uint32_t>(session + 30));
      all.insert(tree.begin(), tree.end());
      std::vector<std::string> args = {"burn", "--verify"};
      if (session > 1) args.insert(args.end(), {"--import-session", "1"});
      args.push_back(Src(name));
      auto r = Cli(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Data verification completed successfully"), std::string::npos) << r.out;
      EXPECT_TRUE(ReadDisc(0) == all) << "after session " << session;
      // The drive's view agrees: the volume at LBA 16 takes more room each time.
      const std::string info = Cli({"disc-info"}).out;
      std::smatch usedNow;
      ASSERT_TRUE(std::regex_search(info, usedNow, std::regex("used: ([0-9,.]+) MByte"))) << info;
      EXPECT_NE(usedNow[1].str(), used) << info;
      used = usedNow[1].str();
    }
    // The disc still has room: its whole capacity was made writable.
    auto info = Cli({"disc-info"});
    EXPECT_EQ(info.out.find("free: 0.00"), std::string::npos) << info.out;
  }
}

// A burn that stops in the middle, by a write error or a kill, leaves the
// volume that was on an overwritable disc as it was; the next session still
// imports it and grows the disc.
TEST_F(DiscIntegrity, AnInterruptedBurnLeavesThePreviousVolumeOfAnOverwritableDisc) {
  TFiles first = MakeTree("before", 41);
  qmk::test::WriteFile(tmp_ / "src/lost/big.bin", qmk::test::MakeBytes(6 << 20, 42));
  qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
  fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
  TFiles after = MakeTree("after", 43);
  ASSERT_EQ(Cli({"mkiso", "-o", tmp_ / "lost.iso", Src("lost")}).status, 0);
  struct TCase {
    const char* media;
    const char* how;  // "error": a write error; "kill": the burn is killed; "iso": burn-iso with a write error
  };
  for (const TCase c : {TCase{"dvd+rw", "error"}, TCase{"bd-re", "error"}, TCase{"dvd-ram", "error"},
                        TCase{"dvd-rw", "error"}, TCase{"dvd+rw", "kill"}, TCase{"bd-re", "iso"}}) {
    SCOPED_TRACE(std::string(c.media) + " " + c.how);
    Insert(c.media);
    ASSERT_EQ(Cli({"burn", Src("before")}).status, 0);
    const std::string how = c.how;
    if (how == "kill") {
      ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
      const pid_t pid = Start({"burn", "--speed", "1", "--import-session", "1", Src("slow")});
      WaitUntilWriting();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    } else {
      // Well inside the new session's data, past the first volume.
      ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", "2000"}).status, 0);
      auto r = how == "iso" ? Cli({"burn-iso", tmp_ / "lost.iso"})
                            : Cli({"burn", "--import-session", "1", Src("lost")});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
    }
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
    if (how == "iso") {
      // An image replaces the volume from LBA 0 on: what is left is an
      // empty disc, never the old tree over the image's data.
      auto info = Cli({"disc-info"});
      EXPECT_NE(info.out.find("used: 0.00"), std::string::npos) << info.out;
      ASSERT_EQ(Cli({"burn", "--verify", Src("after")}).status, 0);
      EXPECT_TRUE(ReadDisc(0) == after);
      continue;
    }
    EXPECT_TRUE(ReadDisc(0) == first);

    auto next = Cli({"burn", "--verify", "--import-session", "1", Src("after")});
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    TFiles both = first;
    both.insert(after.begin(), after.end());
    EXPECT_TRUE(ReadDisc(0) == both);
  }
}

// On write-once media the descriptors go first: a session whose write failed
// or was aborted is left open, never closed as a good one. Readers keep the
// session before it, and the next burn names the unfinished one.
TEST_F(DiscIntegrity, AFailedWriteOnceSessionIsNeverClosedAsGood) {
  TFiles first = MakeTree("good", 51);
  qmk::test::WriteFile(tmp_ / "src/broken/big.bin", qmk::test::MakeBytes(6 << 20, 52));
  qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
  fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
  MakeTree("later", 53);
  struct TCase {
    const char* media;
    bool abort;  // interrupted by the user instead of a write error
  };
  for (const TCase c : {TCase{"cd-r", false}, TCase{"dvd+r", false}, TCase{"bd-r", false}, TCase{"dvd-r", false},
                        TCase{"dvd+r", true}}) {
    SCOPED_TRACE(std::string(c.media) + (c.abort ? " aborted" : " write error"));
    Insert(c.media);
    ASSERT_EQ(Cli({"burn", Src("good")}).status, 0);
    if (c.abort) {
      ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
      const pid_t pid = Start({"burn", "--speed", "1", "--import-session", "1", Src("slow")});
      WaitUntilWriting();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      kill(pid, SIGINT);
      EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(120)), 1);
    } else {
      // Inside the second session's file data, past its descriptors.
      const std::string status = Vdrive({"status", "--drive", "0"}).out;
      std::smatch next;
      ASSERT_TRUE(std::regex_search(status, next, std::regex("next writable address: (\\d+)"))) << status;
      const std::string lba = std::to_string(std::stol(next[1]) + 1500);
      ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", lba}).status, 0);
      auto r = Cli({"burn", "--import-session", "1", Src("broken")});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
    }
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
    const std::string status = Vdrive({"status", "--drive", "0"}).out;
    EXPECT_NE(status.find("sessions: 1 closed, 1 open"), std::string::npos) << status;
    EXPECT_TRUE(ReadDisc(0) == first);
    auto info = Cli({"disc-info"});
    EXPECT_NE(info.out.find("unfinished session: the last session was left open"), std::string::npos) << info.out;

    const std::string before = Layout(status);
    auto next = Cli({"burn", "--import-session", "1", Src("later")});
    EXPECT_EQ(next.status, 1) << next.out << next.err;
    EXPECT_NE((next.out + next.err).find("left open by a burn that did not finish"), std::string::npos)
        << next.out << next.err;
    EXPECT_EQ(Layout(Vdrive({"status", "--drive", "0"}).out), before);
  }
}

// A session whose descriptors declare a volume that ends before its last
// file (what a burn that stopped early leaves) is not carried on: the import
// names the file instead of listing it at full size over nothing.
TEST_F(DiscIntegrity, AnImportThatMeetsAFilePastTheWrittenAreaFailsNamingIt) {
  MakeTree("cut", 91);
  MakeTree("more", 92);
  const std::string iso = tmp_ / "cut.iso";
  ASSERT_EQ(Cli({"mkiso", "-o", iso, Src("cut")}).status, 0);
  auto lba = RunProgram({"xorriso", "-indev", iso, "-find", "/cut/sub/bin/data.bin", "-exec", "report_lba", "--"});
  std::smatch found;
  const std::string report = lba.out + lba.err;
  ASSERT_TRUE(std::regex_search(report, found, std::regex("File data lba: +0 , +(\\d+)"))) << report;
  // The volume ends one sector into the file: the descriptors say so, and
  // the image holds no more.
  const uint32_t end = static_cast<uint32_t>(std::stoul(found[1])) + 1;
  std::string bytes = qmk::test::ReadFile(iso);
  for (uint32_t s = 16; s < 32; ++s) {
    char* d = bytes.data() + s * 2048ull;
    if ((d[0] != 1 && d[0] != 2) || bytes.compare(s * 2048ull + 1, 5, "CD001") != 0) continue;
    for (int i = 0; i < 4; ++i) {
      d[80 + i] = static_cast<char>(end >> (8 * i));
      d[87 - i] = static_cast<char>(end >> (8 * i));
    }
  }
  bytes.resize(end * 2048ull);
  qmk::test::WriteFile(iso, bytes);
  Insert("dvd+r");
  ASSERT_EQ(Cli({"burn-iso", iso}).status, 0);
  const std::string before = Layout(Vdrive({"status", "--drive", "0"}).out);
  auto r = Cli({"burn", "--verify", "--import-session", "1", Src("more")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Session 1 lists the file \"\\cut\\"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("with data beyond what was written on the disc"), std::string::npos) << r.err;
  EXPECT_EQ(Layout(Vdrive({"status", "--drive", "0"}).out), before);
}

// A later session that imports a Rock Ridge session keeps what Rock Ridge
// said of its files: permissions, owners, long names, symbolic links and
// folders moved out of the ISO 9660 tree's depth, beside the new files;
// nothing of the old relocation folder comes back as a folder of the user's.
TEST_F(DiscIntegrity, ASessionImportedFromRockRidgeKeepsModesNamesAndLinks) {
  const std::string longName = std::string(251, 'n') + ".txt";
  const std::string deep = "a/b/c/d/e/f/g/h/i/j";
  auto make = [&](const std::string& rel, const std::string& data, fs::perms mode) {
    qmk::test::WriteFile(tmp_ / ("src/first/" + rel), data);
    fs::permissions(tmp_ / ("src/first/" + rel), mode);
  };
  make("private.txt", "mine\n", fs::perms(0700));
  make("public.txt", "everyone's\n", fs::perms(0644));
  make(longName, "long\n", fs::perms(0640));
  make(deep + "/bottom.txt", "deep\n", fs::perms(0600));
  fs::create_symlink("public.txt", tmp_ / "src/first/to-public");
  fs::create_symlink("/nowhere/at/all", tmp_ / "src/first/dangling");
  fs::permissions(tmp_ / "src/first/a", fs::perms(0750));
  qmk::test::WriteFile(tmp_ / "src/second/new.txt", "added later\n");
  fs::permissions(tmp_ / "src/second/new.txt", fs::perms(0755));

  Insert("dvd+r");
  auto first = Cli({"burn", "--rock-ridge", "backup", Src("first")});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  auto second = Cli({"burn", "--rock-ridge", "backup", "--import-session", "1", Src("second")});
  ASSERT_EQ(second.status, 0) << second.out << second.err;

  const TFiles files = ReadDisc();
  const fs::path read = tmp_ / ("read" + std::to_string(reads_ - 1));
  const TFiles expected = {{"first/private.txt", "mine\n"},
                           {"first/public.txt", "everyone's\n"},
                           {"first/" + longName, "long\n"},
                           {"first/" + deep + "/bottom.txt", "deep\n"},
                           {"second/new.txt", "added later\n"}};
  // The link to a file of the disc comes out as a link, not as a copy.
  EXPECT_TRUE(files == expected);
  for (const auto& [path, data] : files) EXPECT_EQ(expected.count(path), 1u) << path;
  const struct {
    std::string path;
    unsigned mode;
  } modes[] = {{"first/private.txt", 0700}, {"first/public.txt", 0644}, {"first/" + longName, 0640},
               {"first/" + deep + "/bottom.txt", 0600}, {"first/a", 0750}, {"second/new.txt", 0755}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.path);
    struct stat st {};
    ASSERT_EQ(lstat((read / m.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.mode);
  }
  ASSERT_TRUE(fs::is_symlink(read / "first/to-public"));
  EXPECT_EQ(fs::read_symlink(read / "first/to-public").string(), "public.txt");
  ASSERT_TRUE(fs::is_symlink(read / "first/dangling"));
  EXPECT_EQ(fs::read_symlink(read / "first/dangling").string(), "/nowhere/at/all");
}

// Media that cannot simulate would really be written by a test write: it is
// refused before anything reaches the disc. Where a simulation is possible
// it writes nothing, so its verify is skipped and says so.
TEST_F(DiscIntegrity, TestWritesAreRefusedWhereTheyWouldWriteAndNeverVerified) {
  MakeTree("sim", 61);
  for (const char* m : {"dvd+r", "dvd+rw", "bd-r", "bd-re"}) {
    SCOPED_TRACE(m);
    Insert(m);
    const std::string before = Layout(Vdrive({"status", "--drive", "0"}).out);
    auto r = Cli({"burn", "--test-write", "--verify", Src("sim")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("A test write is not possible on this medium"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Starting data burn"), std::string::npos) << r.out;
    EXPECT_EQ(Layout(Vdrive({"status", "--drive", "0"}).out), before);
  }
  for (const char* m : {"cd-r", "dvd-r", "dvd-rw"}) {
    SCOPED_TRACE(m);
    Insert(m);
    auto r = Cli({"burn", "--test-write", "--verify", Src("sim")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the verify is skipped"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Verify ERROR"), std::string::npos) << r.out;
    // Nothing was written: a real burn follows on the blank disc.
    TFiles tree = MakeTree("real", 62);
    ASSERT_EQ(Cli({"burn", "--verify", Src("real")}).status, 0);
    EXPECT_TRUE(ReadDisc(0) == tree);
  }
}

// An image file that is no ISO volume, or holds less than its volume says,
// is refused before the disc is touched.
TEST_F(DiscIntegrity, ImagesThatAreNotWholeIsoVolumesAreRefused) {
  TFiles tree = MakeTree("img", 71);
  ASSERT_EQ(Cli({"mkiso", "-o", tmp_ / "whole.iso", Src("img")}).status, 0);
  const std::string whole = qmk::test::ReadFile(tmp_ / "whole.iso");
  qmk::test::WriteFile(tmp_ / "cut.iso", whole.substr(0, whole.size() / 2));
  qmk::test::WriteFile(tmp_ / "noise.iso", qmk::test::MakeBytes(1 << 20, 72));
  const std::pair<const char*, const char*> cases[] = {{"cut.iso", "The image is truncated"},
                                                       {"noise.iso", "not an ISO 9660 image"}};
  for (const auto& [file, said] : cases) {
    SCOPED_TRACE(file);
    Insert("dvd+rw");
    auto r = Cli({"burn-iso", tmp_ / file});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(said), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("ISO Image burn done"), std::string::npos) << r.out;
    auto info = Cli({"disc-info"});
    EXPECT_NE(info.out.find("used: 0.00"), std::string::npos) << info.out;
  }
  // Whole images burn, whatever descriptors they hold (an enhanced one of
  // ISO 9660:1999 has a version of its own).
  ASSERT_EQ(Cli({"mkiso", "--iso9660-1999", "-o", tmp_ / "enhanced.iso", Src("img")}).status, 0);
  Insert("dvd+rw");
  auto r = Cli({"burn-iso", tmp_ / "enhanced.iso"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(ReadDisc(0) == tree);
}

// A folder the user may not list or enter was added empty: a burn of it
// would say done with its files missing. Permissions bind ordinary users
// only, so the burn runs as one (as "nobody" when the test runs as root).
TEST_F(DiscIntegrity, AFolderTheUserCannotReadOrEnterFailsTheBurnNamingIt) {
  constexpr uid_t kUser = 65534;
  const bool root = geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed to burn as an ordinary user";
  auto asUser = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {qmk::test::ToolPath("quillmark-cli"), "--quiet", "--external-first", "--aspi",
                               qmk::test::ToolPath("libquillmark-vrecorder.so")});
    if (root) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return RunProgram(args);
  };
  TFiles tree = MakeTree("perm", 101);
  qmk::test::WriteFile(tmp_ / "src/perm/locked/secret.txt", "secret");
  const std::string locked = Src("perm") + "/locked";
  Insert("dvd+rw");
  // The virtual recorder's files and the settings belong to the user who burns.
  for (auto& e : fs::recursive_directory_iterator(tmp_.Path())) {
    if (root) lchown(e.path().c_str(), kUser, kUser);
  }
  if (root) chown(tmp_.Path().c_str(), kUser, kUser);
  for (const mode_t mode : {0000, 0600, 0300}) {
    SCOPED_TRACE(mode);
    chmod(locked.c_str(), mode);
    auto r = asUser({"burn", "--verify", Src("perm")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Error opening folder \\" + locked + "\\"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Starting data burn"), std::string::npos) << r.out;
  }
  chmod(locked.c_str(), 0700);
  auto r = asUser({"burn", "--verify", Src("perm")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  tree["perm/locked/secret.txt"] = "secret";
  EXPECT_TRUE(ReadDisc(0) == tree);
}

// Ctrl+C or SIGTERM while the drive is not ready or busy ends the wait
// at once, not when the wait would have timed out.
TEST_F(DiscIntegrity, AnInterruptEndsTheWaitForTheDrive) {
  MakeTree("wait", 81);
  for (const char* storm : {"--not-ready", "--busy"}) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(storm) + " " + std::to_string(signal));
      Insert("dvd+r");
      ASSERT_EQ(Vdrive({"fault", "--drive", "0", storm, "1000000"}).status, 0);
      const pid_t pid = Start({"burn", Src("wait")});
      // Interrupted once it is waiting: the drive has answered a few of its
      // commands with the storm.
      const std::string untouched = std::string(storm + 2) + " 1000000";
      for (int i = 0; i < 600 && Vdrive({"status", "--drive", "0"}).out.find(untouched) != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      kill(pid, signal);
      // The drive's own wait lasts 20 s; the interrupt ends it well before.
      EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(12)), 1);
      const std::string out = qmk::test::ReadFile(lastOutput_);
      EXPECT_NE(out.find("Aborted by user"), std::string::npos) << out;
      ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
    }
  }
}

}  // namespace
