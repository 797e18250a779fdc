// Images read from discs and discs copied, end to end on the virtual recorder.
#include "burn_fixture.h"

namespace qmk::test {
namespace {

class ReadImageTest : public BurnTest {
 protected:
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
    MakeTree("one", 3);
    ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
    const std::string first = Exported(std::string("first-") + media + ".img");
    auto r = Cli({"read-image", "-o", tmp_ / "first.iso"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(qmk::test::ReadFile(tmp_ / "first.iso"), first);

    // A second session: the last session alone, and the whole disc with
    // the gap between the sessions, both where the disc has them.
    MakeTree("two", 4);
    ASSERT_EQ(Cli({"burn", "--import-session", "0", Src("two")}).status, 0);
    const std::string disc = Exported(std::string("disc-") + media + ".img");
    ASSERT_EQ(Cli({"read-image", "--whole-disc", "-o", tmp_ / "whole.iso"}).status, 0);
    EXPECT_EQ(qmk::test::ReadFile(tmp_ / "whole.iso"), disc);
    r = Cli({"read-image", "-o", tmp_ / "last.iso"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string last = qmk::test::ReadFile(tmp_ / "last.iso");
    ASSERT_LT(last.size(), disc.size());
    ASSERT_GT(last.size(), 0u);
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
  auto r = Cli({"burn-image", tmp_ / "disc.iso"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Exported("copy.img"), disc);
  EXPECT_EQ(Cli({"burn-image", tmp_ / "missing.iso"}).status, 1);
}

TEST_F(ReadImageTest, UnreadableSectorFailsNamingItAndLeavesNoImage) {
  Insert("dvd+r");
  MakeTree("one", 5);
  ASSERT_EQ(Cli({"burn", Src("one")}).status, 0);
  ASSERT_EQ(Vdrive({"fault", "--drive", "0", "--read-error", "77"}).status, 0);
  auto r = Cli({"read-image", "-o", tmp_ / "out.iso"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("LBA 77"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp_ / "out.iso"));
  EXPECT_TRUE(FilesStartingWith("out.iso").empty());
  EXPECT_EQ(Cli({"read-image", "-o", tmp_ / "out.wav"}).status, 2);
}

}  // namespace
}  // namespace qmk::test
