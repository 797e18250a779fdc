// The disc-space panel's figures, colours and hints.
#include "compilation/capacity_panel.h"

#include <gtest/gtest.h>

using namespace qmk::compilation;

namespace {

// Binary megabyte: 1 MB = 1048576 bytes.
constexpr int64_t kMB = 1024 * 1024;
// With all five capability codes every panel is visible.
const std::vector<int> kAllMedia = {21, 23, 28, 29, 31};

// Data CD: 650 MB reads 92 % green, 690 MB 98 % yellow and 701 MB 100 % red. Audio CD: 74 min
// reads 92 % green, 75 min 93 % yellow and 81 min 101 % red.
TEST(CapacityPanel, MediumPanelsByThresholds) {
  struct TCase {
    int64_t bytes;
    double seconds;
    TPanelColour dataCd;
    std::string dataCdText;
    TPanelColour audioCd;
    std::string audioCdText;
  } cases[] = {
      {690 * kMB, 0, TPanelColour::Yellow, "<b>98</b> %", TPanelColour::Green, "<b>0</b> %"},
      {701 * kMB, 75 * 60, TPanelColour::Red, "<b>100</b> %", TPanelColour::Yellow, "<b>93</b> %"},
      {650 * kMB, 74 * 60, TPanelColour::Green, "<b>92</b> %", TPanelColour::Green, "<b>92</b> %"},
      {0, 81 * 60, TPanelColour::Green, "<b>0</b> %", TPanelColour::Red, "<b>101</b> %"},
  };
  for (const auto& c : cases) {
    TCapacityInput in;
    in.bytes = c.bytes;
    in.audioSeconds = c.seconds;
    in.capabilities = kAllMedia;
    in.discReady = true;
    auto out = UpdateCapacityPanel(in);
    EXPECT_EQ(out.dataCd.colour, c.dataCd) << c.bytes;
    EXPECT_EQ(out.dataCd.percentText, c.dataCdText);
    EXPECT_EQ(out.audioCd.colour, c.audioCd) << c.seconds;
    EXPECT_EQ(out.audioCd.percentText, c.audioCdText);
    EXPECT_TRUE(out.dataCd.visible && out.dvd.visible && out.bluRay.visible);
  }
  // 4 GiB falls in DVD's yellow band, and the total is shown in whole GB.
  TCapacityInput dvd;
  dvd.bytes = 4LL * 1024 * kMB;
  dvd.capabilities = kAllMedia;
  dvd.discReady = true;
  auto out = UpdateCapacityPanel(dvd);
  EXPECT_EQ(out.dvd.colour, TPanelColour::Yellow);  // above 3.933 GB, within 4.37 GB
  EXPECT_EQ(out.totalData, "<b>4</b> GB");
}

// Without a ready disc every panel is grey and the current panel reads Not Ready in a small font.
// The totals are still filled in.
TEST(CapacityPanel, NoDiscGreysEverythingAndReadsNotReady) {
  TCapacityInput in;
  in.bytes = 10 * kMB;
  in.capabilities = kAllMedia;
  in.filesAdded = 3;
  in.foldersAdded = 1;
  auto out = UpdateCapacityPanel(in);
  for (const auto* p : {&out.dataCd, &out.audioCd, &out.dvd, &out.dvdDl, &out.bluRay, &out.hdDvd})
    EXPECT_EQ(p->colour, TPanelColour::Grey);
  EXPECT_EQ(out.current.percentText, "<b>Not<br>Ready</b>");
  EXPECT_EQ(out.current.hint, "Not Ready");
  EXPECT_TRUE(out.current.smallFont);
  EXPECT_EQ(out.totalData, "<b>10</b> MB");
  EXPECT_EQ(out.totalAudio, "<b>0</b> min");
  EXPECT_EQ(out.totalFiles, "<b>3</b> files");
  EXPECT_EQ(out.totalDirs, "<b>1</b> dirs");
  // A ready disc that cannot be written gets its own text and hint.
  in.discReady = true;
  in.discWritable = false;
  out = UpdateCapacityPanel(in);
  EXPECT_EQ(out.current.percentText, "<b>Not<br>Writable</b>");
  EXPECT_EQ(out.current.hint, "No writable media");
}

TEST(CapacityPanel, CurrentDiscAgainstFreeBlocks) {
  TCapacityInput in;
  in.discReady = in.discWritable = true;
  // 512 blocks × 2048 bytes = 1 MB, so 512000 blocks give 1000 MB.
  in.freeBlocks = 512 * 1000;  // 1000 MB free
  in.capabilities = {23};      // a DVD-only writer
  in.bytes = 950 * kMB;
  // With only capability 23 the CD panels are hidden, yet their figures are still computed: 950 MB
  // gives 135 %. Against 1000 MB free, 950 MB is 95 % yellow.
  auto out = UpdateCapacityPanel(in);
  EXPECT_FALSE(out.dataCd.visible);
  EXPECT_FALSE(out.audioCd.visible);
  EXPECT_EQ(out.dataCd.percentText, "<b>135</b> %");  // set even while hidden
  EXPECT_EQ(out.current.colour, TPanelColour::Yellow);
  EXPECT_EQ(out.current.percentText, "<b>95</b> %");
  EXPECT_EQ(out.current.hint, "95 %\r\n950 / 1000 MB DATA\r\nAudio not supported by this media");

  // Adding capability 21 lets the current panel show data and audio shares side by side.
  in.capabilities = {21, 23};
  in.audioSeconds = 30 * 60;
  in.bytes = 100 * kMB;
  out = UpdateCapacityPanel(in);
  EXPECT_EQ(out.current.colour, TPanelColour::Green);
  EXPECT_EQ(out.current.percentText, "<b>10</b> % D<br><b>26</b> % A");
  EXPECT_EQ(out.current.hint, "10 % DATA - 26 % AUDIO\r\n100 / 1000 MB DATA\r\n30 / 80 min AUDIO");
  EXPECT_EQ(out.totalAudio, "<b><font color=\"clRed\">30</font></b> min");

  in.audioSeconds = 0;
  // 2000 MB is 200 % red. Above the free space the hint switches to GB: 2000 / 1024 = 1.95 and
  // 1000 / 1024 = 0.98.
  in.bytes = 2000LL * kMB;
  out = UpdateCapacityPanel(in);
  EXPECT_EQ(out.current.colour, TPanelColour::Red);
  EXPECT_EQ(out.current.hint, "200 %\r\n1.95 / 0.98 GB DATA\r\nAudio not Present");
}

}  // namespace
