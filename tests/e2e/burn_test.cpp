// Data discs burned on the virtual recorder through quillmark-cli, read back
// from the exported disc by an independent ISO reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "burn_fixture.h"

namespace fs = std::filesystem;
using qmk::test::BurnTest;
using qmk::test::RunProgram;
using qmk::test::TFiles;

namespace {

// Each pass inserts a disc of the named kind into drive 0 and burns the same tree with --verify.
// The pass must meet three checks: the burn succeeds, the tool prints its own verify summary, and
// xorriso extracts exactly that tree from the session at LBA 0.
TEST_F(BurnTest, FirstSessionOnEveryMediumVerifiesAndReadsBack) {
  const char* media[] = {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw", "dvd+r-dl", "dvd-ram", "bd-r", "bd-re"};
  TFiles tree = MakeTree("data", 1);
  for (const char* m : media) {
    SCOPED_TRACE(m);
    Insert(m);
    auto r = Cli({"burn", "--verify", Src("data")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // "files = 4" matches the four files MakeTree writes under data, including the empty one and
    // the one with a UTF-8 name.
    EXPECT_NE(r.out.find("Data verification completed successfully (files = 4 - folders = 3)"), std::string::npos)
        << r.out;
    // The maps compare relative paths and contents, so each file must come back under its
    // "data/..." key. That includes the empty one, which must appear with an empty string.
    EXPECT_EQ(ReadDisc(0), tree);
  }
}

TEST_F(BurnTest, ThreeSessionsEachImportingThePreviousOne) {
  // Only write-once kinds are used here. On these, each session starts at a new LBA, so the merged
  // tree is read from the last session's start.
  for (const char* m : {"cd-r", "dvd+r", "dvd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    TFiles all;
    for (int session = 1; session <= 3; ++session) {
      std::string name = "s" + std::to_string(session);
      // The distinct names s1, s2 and s3 keep the trees' keys apart in `all`, and the seed gives
      // each tree different data.
      TFiles tree = MakeTree(name, static_cast<uint32_t>(session));
      all.insert(tree.begin(), tree.end());
      std::vector<std::string> args = {"burn", "--verify"};
      // The first session has nothing to import. Later ones pass --import-session 0 so the new
      // session lists the files already on the disc beside its own.
      if (session > 1) args.insert(args.end(), {"--import-session", "0"});
      args.push_back(Src(name));
      auto r = Cli(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // With no argument, ReadDisc takes the LBA from the last "starts at LBA" line of the export
    // output. That is the third session, which must hold all three trees.
    EXPECT_EQ(ReadDisc(), all);
    auto status = Vdrive({"status", "--drive", "0"});
    EXPECT_NE(status.out.find("sessions: 3"), std::string::npos) << status.out;
  }
}

// DVD+RW grows in place, so even after a second session the whole volume is read from LBA 0 rather
// than from the last session's start.
TEST_F(BurnTest, DvdPlusRwGrownInPlaceReadsFromLbaZero) {
  Insert("dvd+rw");
  TFiles all;
  for (int session = 1; session <= 2; ++session) {
    std::string name = "g" + std::to_string(session);
    TFiles tree = MakeTree(name, static_cast<uint32_t>(session + 10));
    all.insert(tree.begin(), tree.end());
    std::vector<std::string> args = {"burn"};
    if (session > 1) args.insert(args.end(), {"--import-session", "0"});
    args.push_back(Src(name));
    auto r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // ReadDisc(0) is passed explicitly because the export output of this medium is not relied on to
  // name a later session start.
  EXPECT_EQ(ReadDisc(0), all);
}

TEST_F(BurnTest, FinalizedDiscTakesNoMoreSessionsAndOverburnIsRefused) {
  MakeTree("one", 3);
  for (const char* m : {"dvd+r", "dvd-r", "cd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    // --finalize closes the disc, and the drive's status must then report it complete.
    ASSERT_EQ(Cli({"burn", "--finalize", Src("one")}).status, 0);
    auto status = Vdrive({"status", "--drive", "0"});
    EXPECT_NE(status.out.find("state: complete"), std::string::npos) << status.out;
    // A closed disc is refused as not writable before any write, even with --overburn.
    for (bool overburn : {false, true}) {
      // The plain burn and the --overburn burn must both fail in the same way.
      auto again = overburn ? Cli({"burn", "--overburn", Src("one")}) : Cli({"burn", Src("one")});
      EXPECT_EQ(again.status, 1) << again.out;
      EXPECT_NE(again.err.find("Medium is not writable"), std::string::npos) << again.err;
      // The absence of the space message and of the burn start shows that the refusal comes from
      // the writable check, ahead of any size check or write.
      EXPECT_EQ(again.out.find("not enough space"), std::string::npos) << again.out;
      EXPECT_EQ(again.out.find("Starting data burn"), std::string::npos) << again.out;
    }
  }

  // A CD-R is given only 400 blocks. The 2 << 20 bytes (2 MiB) written next are 1024 sectors of
  // 2048 bytes, which cannot fit.
  Insert("cd-r", "400");
  qmk::test::WriteFile(tmp_ / "src/big/big.bin", qmk::test::MakeBytes(2 << 20, 9));
  auto full = Cli({"burn", Src("big")});
  EXPECT_EQ(full.status, 1);
  // The space message is expected both in the normal output and on stderr.
  EXPECT_NE(full.out.find("There is not enough space to burn this compilation onto this medium"), std::string::npos);
  EXPECT_NE(full.err.find("There is not enough space"), std::string::npos);
}

TEST_F(BurnTest, BlankDvdRwIsFormattedForTheRoomTheImageNeeds) {
  struct statvfs vfs {};
  statvfs(tmp_.Path().c_str(), &vfs);
  // f_bavail times f_frsize gives the free bytes on the test folder's filesystem, and 5ull << 30
  // is 5 GiB. The struct is zero-initialised, so if statvfs fails, roomForBig comes out false.
  const bool roomForBig = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize > (5ull << 30);
  // Two image sizes are tried, 20 MiB and 1 GiB. The larger one runs only when roomForBig allows
  // it.
  for (const uint64_t size : {20ull << 20, 1ull << 30}) {
    SCOPED_TRACE(size);
    if (size > (20ull << 20) && !roomForBig) continue;
    Insert("dvd-rw");
    // The folder name carries the size, so each pass burns its own source folder.
    const std::string name = "rw" + std::to_string(size);
    const std::string file = tmp_ / ("src/" + name + "/data.bin");
    qmk::test::WriteFile(file, qmk::test::MakeBytes(1 << 20, 3));
    fs::resize_file(file, size);  // the rest reads as zeros
    auto r = Cli({"burn", "--verify", Src(name)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Data verification completed successfully"), std::string::npos) << r.out;
    // The file is removed after its burn, so the 1 GiB source does not stay on disk for the rest
    // of the test.
    fs::remove(file);
  }
}

TEST_F(BurnTest, AFailedWriteNeverFinalizesTheDisc) {
  MakeTree("w", 7);
  for (const char* m : {"dvd+r", "cd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    // The fault makes the virtual drive fail the write at the LBA given. The --finalize burn that
    // follows must then exit with status 1.
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", "170"}).status, 0);
    auto r = Cli({"burn", "--finalize", Src("w")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    auto status = Vdrive({"status", "--drive", "0"});
    // Even though --finalize was asked for, the failed burn must not leave the state reported as
    // complete.
    EXPECT_EQ(status.out.find("state: complete"), std::string::npos) << status.out;
  }
}

TEST_F(BurnTest, EraseEveryRewritableMediumQuickAndFull) {
  MakeTree("e", 4);
  for (const char* m : {"cd-rw", "dvd-rw", "dvd+rw", "dvd-ram", "bd-re"}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::string(m) + (full ? " full" : " quick"));
      Insert(m);
      // A successful burn first gives the erase a written disc to clear.
      ASSERT_EQ(Cli({"burn", Src("e")}).status, 0);
      std::vector<std::string> args = {"erase"};
      if (full) args.push_back("--full");
      auto r = Cli(args);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Erase process done"), std::string::npos);
      // The disc takes a new first session afterwards.
      auto again = Cli({"burn", "--verify", Src("e")});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
    }
  }
  // A CD-R is write-once. Its erase must fail with status 1 and the "not erasable" message.
  Insert("cd-r");
  auto r = Cli({"erase"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Disc is not erasable"), std::string::npos);
}

TEST_F(BurnTest, ImportingASessionTheDiscDoesNotHaveFailsAndWritesNothing) {
  Insert("dvd+r");
  TFiles first = MakeTree("one", 1);
  ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
  MakeTree("two", 2);
  // The disc holds a single session, so asking to import session 3 must be refused.
  auto r = Cli({"burn", "--import-session", "3", Src("two")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The message may come on either stream, so both are searched together.
  EXPECT_NE((r.out + r.err).find("Session 3 does not exist: the disc has 1 session(s)"),
            std::string::npos)
      << r.out << r.err;
  // The refused burn leaves the disc as it was: one session whose contents are the first tree
  // alone.
  auto status = Vdrive({"status", "--drive", "0"});
  EXPECT_NE(status.out.find("sessions: 1"), std::string::npos) << status.out;
  EXPECT_EQ(ReadDisc(), first);
}

TEST_F(BurnTest, WriteErrorFailsTheBurnAndStillClosesAndUnlocks) {
  Insert("dvd+r");
  MakeTree("w", 5);
  // The write fault at LBA 170 makes the burn fail. The test then checks that the failure is
  // reported and that the drive is no longer locked.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--write-error", "170"}).status, 0);
  auto r = Cli({"burn", Src("w")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Burn data process done with error"), std::string::npos) << r.out;
  EXPECT_FALSE(r.err.empty());
  auto status = Vdrive({"status", "--drive", "0"});
  // The check passes only when "locked: yes" is absent from the drive's status.
  EXPECT_EQ(status.out.find("locked: yes"), std::string::npos) << status.out;
}

TEST_F(BurnTest, BusyAndNotReadyStormsAreRetried) {
  Insert("dvd+rw");
  TFiles tree = MakeTree("b", 6);
  // The drive answers a run of commands as busy and as not ready. The burn must ride these out and
  // still verify and read back the whole tree.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--busy", "12", "--not-ready", "6"}).status, 0);
  auto r = Cli({"burn", "--verify", Src("b")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadDisc(0), tree);
}

TEST_F(BurnTest, UnreadableHeaderSectorsFailTheVerify) {
  MakeTree("h", 8);
  // The primary descriptor, the path tables, a directory: the files' own
  // sectors still read, but a reader finds none of them. The log names what
  // the volume lost where a reader walks it.
  const std::pair<const char*, const char*> faults[] = {
      {"16", "The volume descriptors cannot be read (sector 16)"},
      {"19", "Verify ERROR!!!"},
      {"23", "of the ISO 9660 tree cannot be read (sector 23)"}};
  // Each case sets a read error on one header sector of a fresh DVD+R. It then expects the verify
  // to fail with the generic error plus that case's own text; for sector 19, the two texts are the
  // same.
  for (const auto& [lba, named] : faults) {
    SCOPED_TRACE(lba);
    Insert("dvd+r");
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", lba}).status, 0);
    auto r = Cli({"burn", "--verify", Src("h")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Verify ERROR!!!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    // The read fault is cleared before the next case, so each case meets only its own fault.
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
  }
  // A sound disc still verifies, whatever trees its header holds.
  for (const std::vector<std::string> options :
       {std::vector<std::string>{}, {"--udf"}, {"--iso9660-1999"}}) {
    // No fault is set here. Each option set gets a new DVD+R and must verify with status 0.
    Insert("dvd+r");
    std::vector<std::string> args = {"burn", "--verify"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Src("h"));
    auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

TEST_F(BurnTest, UnreadableSectorFailsTheVerify) {
  Insert("dvd+r");
  MakeTree("v", 7);
  // A read error at LBA 160 falls on a sector that the verify reports as a file's data, not as
  // part of the header.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", "160"}).status, 0);
  auto r = Cli({"burn", "--verify", Src("v")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Verify Error Original FILE"), std::string::npos) << r.out;
  // The summary still counts all four files and three folders alongside the error.
  EXPECT_NE(r.out.find("Verify ERROR!!! files = 4 - folders = 3"), std::string::npos);
}

TEST_F(BurnTest, ADiscLeftOpenByAKilledBurnIsRefusedBeforeWriting) {
  // A 400 MiB sparse file is created; with the drive slowed down, writing it takes long enough to
  // kill the burn mid-write.
  qmk::test::WriteFile(tmp_ / "src/slow/big.bin", "");
  fs::resize_file(tmp_ / "src/slow/big.bin", 400 << 20);
  MakeTree("next", 4);
  for (const char* m : {"dvd+r", "cd-r", "dvd-r", "bd-r"}) {
    SCOPED_TRACE(m);
    Insert(m);
    ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--slow"}).status, 0);
    const pid_t pid = StartSlowBurn();
    // Killed mid-write: nothing closes the track.
    bool writing = false;
    // The loop polls every 50 ms for at most 200 rounds, about 10 s. It stops once track 1 is
    // listed and no longer shows "written 0,", meaning data has reached the disc.
    for (int i = 0; i < 200 && !writing; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string s = Vdrive({"status", "--drive", "0"}).out;
      writing =
          s.find("track 1:") != std::string::npos && s.find("written 0,") == std::string::npos;
    }
    // The child is killed and reaped before the assertion, so it never outlives a failed wait.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << Vdrive({"status", "--drive", "0"}).out;
    // The slow fault is cleared, so the next burn meets only the open track left by the kill.
    ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
    // The disc's sessions and tracks, as the status lists them.
    auto layout = [&] {
      std::istringstream lines(Vdrive({"status", "--drive", "0"}).out);
      std::string kept;
      for (std::string line; std::getline(lines, line);) {
        // rfind(prefix, 0) == 0 is a starts-with test: only the "track…" and "sessions…" lines are
        // kept as the layout.
        if (line.rfind("track", 0) == 0 || line.rfind("sessions", 0) == 0) kept += line + "\n";
      }
      return kept;
    };
    const std::string before = layout();

    auto r = Cli({"burn", "--verify", Src("next")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("left open by a burn that did not finish"), std::string::npos)
        << r.out << r.err;
    // An unchanged layout shows that the refused burn wrote nothing.
    EXPECT_EQ(layout(), before);
  }
}

TEST_F(BurnTest, InterruptAbortsTheBurn) {
  Insert("dvd+r");
  // Zeros read fast; the slowed drive takes seconds to write them.
  SlowTree();
  pid_t pid = Start({"burn", "--speed", "1", Src("slow")});
  // After 1.5 s the burn is under way on the slowed drive, and SIGINT then interrupts it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGINT);
  // WaitAtMost returns -1 if it had to kill the process after 60 s, and -2 if the process ended by
  // a signal. Only a normal exit with status 1 passes.
  EXPECT_EQ(WaitAtMost(pid, std::chrono::seconds(60)), 1);
  auto s = Vdrive({"status", "--drive", "0"});
  EXPECT_EQ(s.out.find("locked: yes"), std::string::npos) << s.out;
}

TEST_F(BurnTest, IsoImageBurnsAsIs) {
  Insert("bd-r");
  TFiles tree = MakeTree("iso", 9);
  // mkiso builds the image from the same tree, so reading the disc back must give that tree.
  auto built = Cli({"mkiso", "-o", tmp_ / "in.iso", Src("iso")});
  ASSERT_EQ(built.status, 0) << built.err;
  auto r = Cli({"burn-iso", tmp_ / "in.iso"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ISO Image burn done"), std::string::npos) << r.out;
  EXPECT_EQ(ReadDisc(0), tree);
  // A path with no file behind it must make burn-iso exit with status 1.
  EXPECT_EQ(Cli({"burn-iso", tmp_ / "missing.iso"}).status, 1);
}

}  // namespace

namespace {

TEST_F(BurnTest, SecondUdfSessionReadsBackWithUdfinfoAnd7Zip) {
  Insert("dvd+r");
  TFiles first = MakeTree("u1", 21);
  // The two sessions get different volume IDs, so udfinfo can show which session it read.
  ASSERT_EQ(Cli({"burn", "--udf", "--volume-id", "First", Src("u1")}).status, 0);
  TFiles all = first;
  TFiles second = MakeTree("u2", 22);
  all.insert(second.begin(), second.end());
  auto r = Cli({"burn", "--udf", "--volume-id", "Second", "--import-session", "0", Src("u2")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The ISO side of the last session holds both trees.
  EXPECT_EQ(ReadDisc(), all);

  const std::string image = tmp_ / "disc.img";
  auto exported = Vdrive({"export", "--drive", "0", "-o", image});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::smatch last;
  std::string listing = exported.out, start;
  const std::regex sessionStart("starts at LBA (\\d+)");
  // start keeps the last match, which is the second session's LBA. It stays empty if the export
  // names no session start, and the next line checks for that.
  for (std::sregex_iterator it(listing.begin(), listing.end(), sessionStart), end; it != end; ++it) start = (*it)[1];
  ASSERT_FALSE(start.empty()) << exported.out;
  // udfinfo reads the second session's UDF volume from its own anchors.
  auto info = RunProgram({"udfinfo", "--startblock=" + start, image});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("label=Second"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("numfiles=8\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("integrity=closed"), std::string::npos) << info.out;
  // 7-Zip opens the disc at its first anchor: the first session, whole.
  const std::string out = tmp_ / "seven";
  // 7-Zip extracts the UDF volume from the disc image with no start given.
  auto seven = RunProgram({"7zz", "x", "-y", "-tudf", "-o" + out, image});
  ASSERT_EQ(seven.status, 0) << seven.out << seven.err;
  TFiles got;
  for (auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) got[fs::relative(e.path(), out).string()] = qmk::test::ReadFile(e.path().string());
  }
  // What 7-Zip extracts must be exactly the first tree, with nothing from the second session.
  EXPECT_EQ(got, first);
}

}  // namespace
