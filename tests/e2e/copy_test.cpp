// Images read from discs and discs copied, end to end on the virtual recorder.
#include "burn_fixture.h"

namespace qmk::test {
namespace {

class ReadImageTest : public BurnTest {
 protected:
  // The helper exports drive 0 to a file in the test folder and returns that file's bytes.
  std::string Exported(const std::string& name) {
    const std::string image = tmp_ / name;
    auto r = Vdrive({"export", "--drive", "0", "-o", image});
    EXPECT_EQ(r.status, 0) << r.err;
    return qmk::test::ReadFile(image);
  }
  // Files in the test folder whose name starts with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp_.Path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ReadImageTest, DataDiscReadsBackIntoTheImageItWasBurnedFrom) {
  for (const char* media : {"dvd+r", "cd-r"}) {
    SCOPED_TRACE(media);
    Insert(media);
    // MakeTree uses the same name and seed on each pass, so both media burn the same "one" tree.
    MakeTree("one", 3);
    ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
    // The media name in the file name keeps each pass's export separate.
    const std::string first = Exported(std::string("first-") + media + ".img");
    auto r = Cli({"read-image", "-o", tmp_ / "first.iso"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // For a one-session disc, the image that read-image writes must equal the drive's export byte
    // for byte.
    EXPECT_EQ(qmk::test::ReadFile(tmp_ / "first.iso"), first);

    // A second session: the last session alone, and the whole disc with
    // the gap between the sessions, both where the disc has them.
    MakeTree("two", 4);
    ASSERT_EQ(Cli({"burn", "--import-session", "0", Src("two")}).status, 0);
    const std::string disc = Exported(std::string("disc-") + media + ".img");
    // With --whole-disc, the image holds every sector the export has, including the gap between
    // the sessions.
    ASSERT_EQ(Cli({"read-image", "--whole-disc", "-o", tmp_ / "whole.iso"}).status, 0);
    EXPECT_EQ(qmk::test::ReadFile(tmp_ / "whole.iso"), disc);
    r = Cli({"read-image", "-o", tmp_ / "last.iso"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string last = qmk::test::ReadFile(tmp_ / "last.iso");
    // The last session alone must be strictly smaller than the disc image, and not empty.
    ASSERT_LT(last.size(), disc.size());
    ASSERT_GT(last.size(), 0u);
    // The last session's image must equal the tail of the full export, which shows it was read
    // from where the disc keeps it.
    EXPECT_EQ(last, disc.substr(disc.size() - last.size()));
  }
}

TEST_F(ReadImageTest, ImageReadFromADiscBurnsIntoTheSameDisc) {
  Insert("bd-r");
  MakeTree("one", 6);
  ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
  const std::string disc = Exported("source.img");
  ASSERT_EQ(Cli({"read-image", "-o", tmp_ / "disc.iso"}).status, 0);
  Insert("dvd+r");
  // An image read from a BD-R is burned onto a DVD+R, and the copy's export must equal the
  // source's.
  auto r = Cli({"burn-image", tmp_ / "disc.iso"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Exported("copy.img"), disc);
  EXPECT_EQ(Cli({"burn-image", tmp_ / "missing.iso"}).status, 1);
}

TEST_F(ReadImageTest, UnreadableSectorFailsNamingItAndLeavesNoImage) {
  Insert("dvd+r");
  MakeTree("one", 5);
  ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
  // The read fault at LBA 77 makes read-image fail. The error must name that LBA.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", "77"}).status, 0);
  auto r = Cli({"read-image", "-o", tmp_ / "out.iso"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("LBA 77"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp_ / "out.iso"));
  // Neither the output file nor any file named after it is left behind.
  EXPECT_TRUE(FilesStartingWith("out.iso").empty());
  // An output name ending in .wav must give status 2, not the failure status 1.
  EXPECT_EQ(Cli({"read-image", "-o", tmp_ / "out.wav"}).status, 2);
}

class CopyTest : public ReadImageTest {
 protected:
  // This variant of Exported takes the drive number, so the source and target drives can be
  // exported separately.
  std::string Export(int drive, const std::string& name) {
    const std::string image = tmp_ / name;
    auto r = Vdrive({"export", "--drive", std::to_string(drive), "-o", image});
    EXPECT_EQ(r.status, 0) << r.err;
    return qmk::test::ReadFile(image);
  }
  // Waits (bounded) until the background copy asks for a blank disc the
  // `count`th time.
  bool WaitForQuestion(int count) {
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < until) {
      const std::string out = qmk::test::ReadFile(lastOutput_);
      size_t seen = 0;
      // The whole log is read again every 50 ms, for at most 120 s. Each match moves the search on
      // by one character, so every prompt is counted once, and the wait ends once the count
      // reaches `count`.
      for (size_t at = out.find("Please insert a blank"); at != std::string::npos;
           at = out.find("Please insert a blank", at + 1))
        ++seen;
      if (seen >= static_cast<size_t>(count)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(CopyTest, DataDiscCopiedDriveToDriveAndThroughOneDrive) {
  Insert("dvd+r");
  MakeTree("one", 7);
  // The source is burned through drive V and exported from drive 0. The copy's target W is
  // exported from drive 1.
  ASSERT_EQ(Cli({"--drive", "V", "burn", Src("one")}).status, 0);
  const std::string source = Export(0, "source.img");
  ASSERT_EQ(Vdrive({"insert", "--drive", "1", "--media", "dvd+r"}).status, 0);

  // "W:" is given here with a colon, and later "W" without one; both name the same target drive.
  auto r = Cli({"copy", "--from", "V", "--to", "W:", "--verify"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("equals the source disc"), std::string::npos) << r.out;
  EXPECT_EQ(Export(1, "copy.img"), source);

  // One drive, two copies: each time the disc in the drive is ejected and
  // a blank one asked for; a disc too small for the image is not taken.
  const pid_t pid = Start({"copy", "--from", "W", "--to", "W", "--copies", "2", "--verify"});
  ASSERT_TRUE(WaitForQuestion(1)) << qmk::test::ReadFile(lastOutput_);
  // The 300-block CD-R is too small for the image and must be turned away. The one-second pause
  // gives the copy time to see it before it is swapped for a DVD-R.
  ASSERT_EQ(Vdrive({"insert", "--drive", "1", "--media", "cd-r", "--blocks", "300"}).status, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(Vdrive({"insert", "--drive", "1", "--media", "dvd-r"}).status, 0);
  // The second prompt means the first copy is finished, so drive 1 now holds it and it can be
  // exported.
  ASSERT_TRUE(WaitForQuestion(2)) << qmk::test::ReadFile(lastOutput_);
  EXPECT_EQ(Export(1, "first.img"), source);
  ASSERT_EQ(Vdrive({"insert", "--drive", "1", "--media", "cd-r"}).status, 0);
  // Both copies must be done within 300 s, with exit status 0.
  ASSERT_EQ(WaitAtMost(pid, std::chrono::seconds(300)), 0) << qmk::test::ReadFile(lastOutput_);
  const std::string log = qmk::test::ReadFile(lastOutput_);
  EXPECT_NE(log.find("does not fit: the copy needs more room"), std::string::npos) << log;
  EXPECT_NE(log.find("Disc copy done: 2 copies"), std::string::npos) << log;
  EXPECT_EQ(Export(1, "second.img"), source);
}

TEST_F(CopyTest, UnreadableSourceFailsNamingTheSectorAndWritesNothing) {
  Insert("dvd+r");
  MakeTree("one", 8);
  ASSERT_EQ(Cli({"--drive", "V", "burn", Src("one")}).status, 0);
  ASSERT_EQ(Vdrive({"insert", "--drive", "1", "--media", "dvd+r"}).status, 0);
  // With a read error at LBA 40 on the source, the copy must fail naming that LBA, and the target
  // disc must stay blank.
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", "40"}).status, 0);
  auto r = Cli({"copy", "--from", "V", "--to", "W"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("LBA 40"), std::string::npos) << r.err;
  auto s = Vdrive({"status", "--drive", "1"});
  EXPECT_NE(s.out.find("state: blank"), std::string::npos) << s.out;
  // A copy with no target given must exit with status 2.
  EXPECT_EQ(Cli({"copy", "--from", "V"}).status, 2);
  ASSERT_EQ(Vdrive({"clear-faults", "--drive", "0"}).status, 0);
  MakeTree("two", 9);
  ASSERT_EQ(Cli({"--drive", "V", "burn", "--import-session", "0", Src("two")}).status, 0);
  // Once the source has a second session, the copy is refused as having more than one session, and
  // the target again stays blank.
  r = Cli({"copy", "--from", "V", "--to", "W"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("more than one session"), std::string::npos) << r.err;
  s = Vdrive({"status", "--drive", "1"});
  EXPECT_NE(s.out.find("state: blank"), std::string::npos) << s.out;
}

}  // namespace
}  // namespace qmk::test
