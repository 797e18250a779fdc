// Column texts, date-times at DOS precision, lazy details and the bulk-adding
// bracket's texts.
#include "compilation/item_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "compilation/bulk_adding.h"
#include "compilation_test_util.h"

using namespace qmk::compilation;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

// The letters always come out in the order R, H, S, A, D. 0x01 alone gives R, 0x10 alone gives D,
// and 0x30 gives "AD", so 0x20 is A.
TEST(ItemTexts, AttributesDatesAndDurations) {
  struct {
    int32_t bits;
    const char* letters;
  } attributes[] = {{0, ""}, {0x01, "R"}, {0x37, "RHSAD"}, {0x30, "AD"}, {0x10, "D"}};
  for (const auto& a : attributes) EXPECT_EQ(AttributeLetters(a.bits), a.letters) << a.bits;

  // The value counts days from 30/12/1899, which is day 0, with the fraction as the time of day:
  // 45000.5 is noon on 15/03/2023. The output reads day/month/year.
  EXPECT_EQ(FormatModified(0), "30/12/1899 00:00:00");
  EXPECT_EQ(FormatModified(45000.5), "15/03/2023 12:00:00");
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 29 February 2024, a leap day that must
  // survive the round trip.
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(FormatModified(DateTimeFromLocal(t)), "29/02/2024 23:59:58");

  // Odd seconds drop to the even second below, as DOS times do.
  std::time_t now = 1700000001;
  std::tm local{};
  localtime_r(&now, &local);
  std::tm back = LocalFromDateTime(DosDateTimeFromUnix(now));
  // The expected second is the local second rounded down to an even number.
  EXPECT_EQ(back.tm_sec, local.tm_sec - local.tm_sec % 2);
  EXPECT_EQ(back.tm_min, local.tm_min);

  // The text is minutes.seconds.milliseconds without padding: 125.25 s gives 2.5.250 and 3 s gives
  // 0.3.0.
  EXPECT_EQ(DurationText(125.25), "2.5.250");
  EXPECT_EQ(DurationText(3.0), "0.3.0");
}

// In d, big.bin comes before song.mp3. A file under 1 MB shows whole KB, with the duration added
// for audio: 1023 bytes and 61.5 s give "1 KB - 1.1.500". 1025 KB gives "1.00 MB". A folder's size
// is blank unless the third argument asks for the total below it.
TEST(ItemTexts, ColumnsOfFilesAndFolders) {
  TTempDir tmp;
  WriteFile(tmp / "d/song.mp3", std::string(1023, 's'));
  WriteFile(tmp / "d/big.bin", std::string(1025 * 1024, 'b'));
  TCompilation tree;
  TQueueNode* d = tree.AddPath(tmp / "d");
  TQueueNode* big = d->children[0].get();
  TQueueNode* song = d->children[1].get();
  song->item.IsAudio = 1;
  song->item.Duration = 61.5;
  EXPECT_EQ(ColumnText(*song, kColumnSize, false), "1 KB - 1.1.500");
  EXPECT_EQ(ColumnText(*big, kColumnSize, false), "1.00 MB");
  EXPECT_EQ(ColumnText(*d, kColumnSize, false), "");
  EXPECT_EQ(ColumnText(*d, kColumnSize, true), "1.00 MB");
  std::string message;
  TQueueNode* hand = nullptr;
  tree.NewFolder(nullptr, u"Hand", 45000, message, &hand);
  EXPECT_EQ(ColumnText(*hand, kColumnPath, false), "MANUALLY CREATED");
  EXPECT_EQ(ColumnText(*hand, kColumnSize, true), "0 KB");
  EXPECT_EQ(ColumnCaption(kColumnSize), "Size - Duration");
}

// Details are read from the source only when asked for. A read-only mode shows just R, and the
// type name from the callback is capped at 80 characters. A source that is gone makes LoadDetails
// fail and leaves DetailsLoaded at 0.
TEST(ItemTexts, LazyDetailsAndVanishedSources) {
  TTempDir tmp;
  WriteFile(tmp / "ro.txt", "x");
  chmod((tmp / "ro.txt").c_str(), 0444);
  TCompilation tree;
  TQueueNode* ro = tree.AddPath(tmp / "ro.txt");
  ASSERT_TRUE(
      LoadDetails(ro->item, [](const std::string&, bool) { return std::string(100, 't'); }));
  EXPECT_EQ(ro->item.DetailsLoaded, 1);
  EXPECT_EQ(AttributeLetters(ro->item.Attributes), "R");  // read-only replaces "archive"
  EXPECT_EQ(ro->item.TypeName.size(), 80u);
  QueueItem gone;
  gone.Path = tmp / "gone.txt";
  EXPECT_FALSE(LoadDetails(gone));
  EXPECT_EQ(gone.DetailsLoaded, 0);
}

TEST(BulkAdding, CountersAndText) {
  TTempDir tmp;
  WriteFile(tmp / "d/a", "a");
  WriteFile(tmp / "d/e/b", "b");
  TCompilation tree;
  TBulkAdding bulk(tree);
  // Counting starts at BeginBulkAdding, so the 9 files set beforehand are not reported. Adding d
  // brings 2 files (a, b) and 2 folders (d, e).
  tree.filesAdded = 9;
  bulk.BeginBulkAdding(false);
  EXPECT_EQ(bulk.TickText(), "Added 0 files and 0 folders");
  tree.AddPath(tmp / "d");
  EXPECT_EQ(bulk.EndBulkAdding(), "Added 2 files and 2 folders");
  EXPECT_FALSE(bulk.Active());
}

// There are 204 pasted paths, 203 real files plus one 301-character path, and the callback must
// run twice while they are added. The first path ends up last, as in AddPathList, so the over-long
// path is child 202.
TEST(BulkAdding, PastedPathsAreCutAndYield) {
  TTempDir tmp;
  std::vector<std::string> paths;
  for (int i = 0; i < 203; ++i) {
    paths.push_back(tmp / ("f" + std::to_string(i)));
    WriteFile(paths.back(), "x");
  }
  paths.push_back("/" + std::string(300, 'p'));
  TCompilation tree;
  int yields = 0;
  AddPastedPaths(tree, paths, [&] { ++yields; });
  EXPECT_EQ(yields, 2);
  EXPECT_EQ(tree.Root().children.back()->item.Path, paths[0]);
  // The over-long path was cut to 260 characters before it was added.
  EXPECT_EQ(tree.Root().children[202]->item.Path.size(), 260u);
}

}  // namespace
