// The progress window's tick model: rows and texts per job kind, what each
// engine state shows, bars held within their range, the erase estimate and
// the time estimator.
#include <gtest/gtest.h>

#include "localization/language_text.h"
#include "ui/progress_model.h"

using namespace qmk;
using jobs::TJobKind;
using jobs::TJobPhase;
using ui::TProgressModel;
using Clock = TProgressModel::TClock;

namespace {

// Looks up a language text by section and key, so the expected captions follow the loaded language
// table and not fixed strings; the keys are passed on as they stand.
std::string T(const char* section, const char* key) { return localization::GetLanguageText(section, key); }

// A fixed base time well away from the clock's epoch, so every time in these tests is a known
// offset from it.
const Clock::time_point kStart{std::chrono::hours(1000)};
// Turns fractional seconds into the model's clock duration; duration_cast truncates toward zero,
// and At(30.9) is kStart plus 30.9 s.
Clock::time_point At(double seconds) {
  return kStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Only phase, counters and unit are set; every other field keeps its TJobProgress default. With
// the default unit of 2048 bytes, done = 1024 is 2 MiB, which the window shows as "2.00".
jobs::TJobProgress Snapshot(TJobPhase phase, uint64_t done, uint64_t total, uint32_t unit = 2048) {
  jobs::TJobProgress p;
  p.phase = phase;
  p.done = done;
  p.total = total;
  p.unit = unit;
  return p;
}

}  // namespace

TEST(ProgressModel, RowsAndTextsOfEachKind) {
  using R = ui::TProgressRows;
  struct TCase {
    TJobKind kind;
    // The nine flags run in this order, so each R{...} below must list them in the same order.
    R rows;  // abort, shutDown, eject, verify, driveBuffer, softwareBuffer, megabytes, currentItem, speed
    const char *caption, *abort, *item, *megabytes, *speed;
  };
  const TCase cases[] = {
      {TJobKind::kErase, R{true, true, true, false, false, false, false, false, false}, "16", "8", "29", "10", "41"},
      {TJobKind::kDecodeAudio, R{true, true, true, false, false, false, false, true, false}, "19", "26", "14", "10", "41"},
      {TJobKind::kWriteAudio, R{true, true, true, false, true, true, true, true, false}, "18", "26", "14", "10", "41"},
      {TJobKind::kWriteData, R{true, true, true, true, true, true, true, true, true}, "17", "7", "29", "10", "41"},
      {TJobKind::kBurnImage, R{true, true, true, false, true, true, true, false, true}, "43", "37", "29", "10", "41"},
      {TJobKind::kBuildImage, R{true, true, false, false, false, false, true, true, false}, "44", "35", "29", "10", "41"},
      {TJobKind::kVerify, R{true, true, true, false, false, false, true, true, true}, "30", "33", "46", "45", "42"},
  };
  for (const TCase& c : cases) {
    // The kind's number names the failing case in gtest's output.
    SCOPED_TRACE(static_cast<int>(c.kind));
    const ui::TProgressLayout layout = ui::LayoutFor(c.kind);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.caption, T("12", c.caption));
    EXPECT_EQ(layout.abortButton, T("12", c.abort));
    EXPECT_EQ(layout.currentItemLabel, T("12", c.item));
    EXPECT_EQ(layout.megabytesLabel, T("12", c.megabytes));
    EXPECT_EQ(layout.speedLabel, T("12", c.speed));
  }
}

// Each case ticks a fresh model once and checks the view. Worked numbers: 1024 of 4096 units of
// 2048 bytes gives 25 % and "2.00/8.00 MByte"; speed 5540 over a 1X of 1385 gives "4.0 X ". A
// speed above the maximum shows the maximum, so 30000 becomes 11080 and 11080/1385 gives "8.0 X ".
// For verify, 300 × 2048 / 1048576 = 0.586 shows as "0.59".
TEST(ProgressModel, EachEngineStateShowsItsTexts) {
  struct TCase {
    const char* name;
    TJobKind kind;
    jobs::TJobProgress progress;
    std::string phase, status, megabytes, item, hint, speedValue, speedCaption;
    uint64_t barMax, barPos, driveBuffer, softwareBuffer;
    ui::TTrayColour tray;
  };
  // Copies the snapshot, lets a lambda change some fields and returns the copy, so each array
  // entry can adjust a snapshot inline.
  auto with = [](jobs::TJobProgress p, auto change) {
    change(p);
    return p;
  };
  const TCase cases[] = {
      {"data write", TJobKind::kWriteData,
       with(Snapshot(TJobPhase::kWriting, 1024, 4096),
            [](jobs::TJobProgress& p) {
              // The comma operator chains the assignments in a single statement.
              p.cachePercent = 40, p.driveBufferPercent = 75, p.speedKBs = 5540, p.maxSpeedKBs = 11080;
              p.oneXKBs = 1385, p.currentFile = "/home/u/src/dir/b.bin";
            }),
       T("12", "51"), "Burn data in progress 25 %", "2.00/8.00 MByte", "b.bin", "/home/u/src/dir/b.bin",
       "5540/11080 KB/sec", "4.0 X ", 4096, 1024, 75, 40, ui::TTrayColour::kBlack},
      {"write faster than chosen shows the chosen speed", TJobKind::kWriteData,
       with(Snapshot(TJobPhase::kWriting, 0, 4096),
            [](jobs::TJobProgress& p) { p.speedKBs = 30000, p.maxSpeedKBs = 11080, p.oneXKBs = 1385; }),
       T("12", "51"), "Burn data in progress 0 %", "???", "???", "", "11080/11080 KB/sec", "8.0 X ", 4096, 0, 0, 0,
       ui::TTrayColour::kBlack},
      {"image build: drive buffer full", TJobKind::kBuildImage,
       with(Snapshot(TJobPhase::kWriting, 512, 1024), [](jobs::TJobProgress& p) { p.currentFile = "a.txt"; }),
       T("12", "51"), "Build ISO Image in progress 50 %", "1.00/2.00 MByte", "a.txt", "a.txt", "0/0 KB/sec",
       "0.0 X ", 1024, 512, 100, 0, ui::TTrayColour::kBlack},
      {"image burn", TJobKind::kBurnImage,
       with(Snapshot(TJobPhase::kWriting, 5120, 5120), [](jobs::TJobProgress& p) { p.oneXKBs = 176.46; }),
       T("12", "51"), "Burn ISO Image in progress 100 %", "10.00/10.00 MByte", "/tmp/disc.iso", "/tmp/disc.iso",
       "0/0 KB/sec", "0.0 X ", 5120, 5120, 0, 0, ui::TTrayColour::kBlack},
      {"verify", TJobKind::kVerify,
       with(Snapshot(TJobPhase::kVerifying, 300, 1200),
            [](jobs::TJobProgress& p) { p.speedKBs = 8990, p.maxSpeedKBs = 4495, p.oneXKBs = 4495.5; }),
       T("12", "50"), "Verify in progress 25 %", "0.59/2.34 MByte", "???", "", "4495/4495 KB/sec", "1.0 X ", 1200,
       300, 0, 0, ui::TTrayColour::kLime},
      {"audio decoding", TJobKind::kDecodeAudio,
       with(Snapshot(TJobPhase::kDecoding, 150, 300, 1), [](jobs::TJobProgress& p) { p.currentFile = "/m/song.mp3"; }),
       T("12", "47"), "Audio conversion in progress 50 %", "???", "song.mp3", "/m/song.mp3", "???", "???", 300, 150,
       0, 0, ui::TTrayColour::kWhite},
      {"audio writing", TJobKind::kWriteAudio,
       with(Snapshot(TJobPhase::kWriting, 3 * 1048576, 12 * 1048576, 1),
            [](jobs::TJobProgress& p) { p.cachePercent = 90, p.currentFile = "/tmp/wav/01 intro.wav"; }),
       T("12", "48"), "Burn audio in progress 25 % - Audio track Number 1 - \"01 intro\"", "3.00/12.00 MByte",
       "1 - 01 intro", "1 - 01 intro", "???", "???", 12 * 1048576, 3 * 1048576, 0, 90, ui::TTrayColour::kYellow},
      {"zero maximum", TJobKind::kWriteData, Snapshot(TJobPhase::kWriting, 10, 0), T("12", "51"),
       "Burn data in progress 0 %", "0.02/0.00 MByte", "???", "", "0/0 KB/sec", "0.0 X ", 0, 0, 0, 0,
       ui::TTrayColour::kBlack},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TProgressModel model;
    // The image path must be set before Open; the image-burn case expects it as the current item
    // even though the snapshot names no file.
    model.SetImageFile("/tmp/disc.iso");
    model.Open(c.kind, At(0));
    // Tick returns the log lines to write, and none of these states logs anything on its first
    // tick.
    EXPECT_TRUE(model.Tick(c.progress, At(1)).empty());
    const ui::TProgressView& v = model.View();
    EXPECT_EQ(v.phase, c.phase);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.megabytes, c.megabytes);
    EXPECT_EQ(v.currentItem, c.item);
    EXPECT_EQ(v.currentItemHint, c.hint);
    EXPECT_EQ(v.speedValue, c.speedValue);
    EXPECT_EQ(v.speedCaption, c.speedCaption);
    EXPECT_EQ(v.progress.maximum, c.barMax);
    EXPECT_EQ(v.progress.position, c.barPos);
    EXPECT_EQ(v.driveBuffer.position, c.driveBuffer);
    EXPECT_EQ(v.softwareBuffer.position, c.softwareBuffer);
    // The tray alternates: the number on the first tick, the plain icon on the next.
    EXPECT_EQ(v.trayColour, c.tray);
    // The tray shows at most 99; the image-burn case at 100 % expects 99.
    EXPECT_EQ(v.trayNumber, std::min(99, v.progress.Percent()));
    model.Tick(c.progress, At(2));
    // On the next tick the tray number is -1, which is the plain icon.
    EXPECT_EQ(model.View().trayNumber, -1);
  }
}

// The test treats the call as Set(maximum, position). Here 250 over a maximum of 100 is held at
// 100, and with a maximum of 0 both the position and the percent are 0.
TEST(ProgressModel, BarsStayWithinTheirRange) {
  ui::TBar bar;
  bar.Set(100, 250);
  EXPECT_EQ(bar.position, 100u);
  EXPECT_EQ(bar.Percent(), 100);
  bar.Set(0, 5);
  EXPECT_EQ(bar.position, 0u);
  EXPECT_EQ(bar.Percent(), 0);
}

// A track is shown with its number on the disc. A job that does not know
// the number leaves the window counting the files it saw; a track sent
// between two ticks (into the drive's buffer) must not shift the numbers of
// the ones after it, and the same file twice in a row is two tracks.
TEST(ProgressModel, AudioTracksShowTheirNumberOnTheDisc) {
  // A track of 0 stands for a job that does not report the number.
  struct TStep {
    const char* file;
    uint32_t track;
    const char* shown;
  };
  // First case: two ticks on a.wav with no numbers stay "1 - a" and b.wav becomes 2. Second case:
  // reported numbers are used as given, so 4 follows 2. Third case: a.wav reported as track 1 and
  // then track 2 shows "2 - a".
  const std::vector<std::vector<TStep>> cases = {
      {{"/w/a.wav", 0, "1 - a"}, {"/w/a.wav", 0, "1 - a"}, {"/w/b.wav", 0, "2 - b"}},
      {{"/w/b.wav", 2, "2 - b"}, {"/w/d.wav", 4, "4 - d"}},
      {{"/w/a.wav", 1, "1 - a"}, {"/w/a.wav", 2, "2 - a"}},
  };
  for (const auto& steps : cases) {
    TProgressModel model;
    model.Open(TJobKind::kWriteAudio, At(0));
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(step.file) + " " + std::to_string(step.track));
      // Unit 1 and 1 of 10; only the file and the track change between steps.
      jobs::TJobProgress p = Snapshot(TJobPhase::kWriting, 1, 10, 1);
      p.currentFile = step.file;
      p.currentTrack = step.track;
      model.Tick(p, At(1));
      EXPECT_EQ(model.View().currentItem, step.shown);
    }
  }
}

TEST(ProgressModel, EraseEstimate) {
  struct TCase {
    int64_t seconds;
    uint32_t kbs;
    double oneX;
    bool quick;
    int64_t expected;
  };
  // The results are rounded to whole percents (43.6 gives 44) and held at 100. Zero seconds or a
  // zero speed gives 0, and half the 110 s of a quick DVD erase gives 50.
  const TCase cases[] = {
      {30, 706, 176.46, true, 44},      // CD-RW quick at 4X: 43.6
      {2500, 176, 176.46, false, 100},  // a full CD erase at 1X takes 2500 s
      {110, 1385, 1385, true, 100},     // a quick DVD erase at 1X takes 110 s
      {55, 1385, 1385, true, 50},
      {625, 4495, 4495.5, false, 100},  // Blu-ray full at 1X
      {0, 1385, 1385, true, 0},
      {30, 0, 1385, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(ui::EraseEstimate(c.seconds, c.kbs, c.oneX, c.quick), c.expected);
  }

  // In the window: whole seconds since the job started, the bar held at 100,
  // a slower tick, the maroon tray number and the status text.
  TProgressModel model;
  // Quick erase must be chosen before Open, because the estimate depends on it.
  model.SetQuickErase(true);
  model.Open(TJobKind::kErase, At(0));
  // An erase reports no counters; the bar comes from the elapsed time alone.
  jobs::TJobProgress p = Snapshot(TJobPhase::kErasing, 0, 0);
  p.speedKBs = 706;
  p.oneXKBs = 176.46;
  // At 30.9 s only 30 whole seconds count, which gives the 44 of the table's first row.
  model.Tick(p, At(30.9));
  EXPECT_EQ(model.View().progress.position, 44u);
  EXPECT_EQ(model.View().tickMs, 500);
  EXPECT_EQ(model.View().status, "Erase in progress 44 %");
  EXPECT_EQ(model.View().trayColour, ui::TTrayColour::kMaroon);
  EXPECT_EQ(model.View().phase, T("12", "49"));
  // 400 s exceeds the estimated time, so the bar stops at 100.
  model.Tick(p, At(400));
  EXPECT_EQ(model.View().progress.position, 100u);
  // The slow tick stays for the window's life.
  model.Open(TJobKind::kWriteData, At(401));
  EXPECT_EQ(model.View().tickMs, 500);
}

// The hand-over phase puts the counts of added files and folders in the caption. Entering the
// closing phase returns exactly one log line, shows "..." as the remaining time and shows 4096 ×
// 2048 bytes as 8.00 MiB. A second tick in the same phase logs nothing.
TEST(ProgressModel, StatesSeenOnceAndHandOver) {
  TProgressModel model;
  model.Open(TJobKind::kWriteData, At(0));
  jobs::TJobProgress p = Snapshot(TJobPhase::kHandingOver, 0, 0);
  p.filesAdded = 12;
  p.foldersAdded = 3;
  model.Tick(p, At(1));
  EXPECT_EQ(model.View().caption, "Added 12 files and 3 folders");
  p = Snapshot(TJobPhase::kClosing, 4096, 4096);
  EXPECT_EQ(model.Tick(p, At(2)), std::vector<std::string>{T("11", "16")});
  EXPECT_EQ(model.View().caption, T("12", "17"));
  EXPECT_EQ(model.View().remaining, "...");
  EXPECT_EQ(model.View().megabytes, "8.00/8.00 MByte");
  EXPECT_EQ(model.View().status, T("10", "7"));
  EXPECT_TRUE(model.Tick(p, At(3)).empty()) << "logged once on entering";
}

TEST(ProgressModel, AbortPossibleAndAbortTexts) {
  TProgressModel model;
  model.Open(TJobKind::kErase, At(0));
  jobs::TJobProgress p = Snapshot(TJobPhase::kErasing, 0, 0);
  // abortable = false on any tick turns the abort option off in the view.
  p.abortable = false;
  model.Tick(p, At(1));
  EXPECT_FALSE(model.View().abortPossible);

  struct TCase {
    TJobKind kind;
    TJobPhase phase;
    const char *question, *log;
  };
  // The abort texts depend on kind and phase together; data write, image build (even while handing
  // over) and image burn share one pair of keys.
  const TCase cases[] = {
      {TJobKind::kWriteAudio, TJobPhase::kWriting, "27", "55"}, {TJobKind::kDecodeAudio, TJobPhase::kDecoding, "22", "41"},
      {TJobKind::kErase, TJobPhase::kErasing, "21", "40"},      {TJobKind::kVerify, TJobPhase::kVerifying, "34", "85"},
      {TJobKind::kWriteData, TJobPhase::kWriting, "9", "39"},    {TJobKind::kBuildImage, TJobPhase::kHandingOver, "9", "39"},
      {TJobKind::kBurnImage, TJobPhase::kWriting, "9", "39"},
  };
  for (const TCase& c : cases) {
    const ui::TAbortTexts texts = ui::AbortTextsFor(c.kind, c.phase);
    EXPECT_EQ(texts.question, T("12", c.question));
    EXPECT_EQ(texts.logLine, T("11", c.log));
  }
}

TEST(ProgressModel, SpeedCaptionAndNumbers) {
  // Captions have one decimal and a trailing space. A zero speed gives 0.0, and 706 KB/s still
  // gives 4.0 X when the 1X rate passed is 0.
  EXPECT_EQ(ui::SpeedFactorCaption(0, 1385), "0.0 X ");
  EXPECT_EQ(ui::SpeedFactorCaption(706, 0), "4.0 X ");
  EXPECT_EQ(ui::SpeedFactorCaption(22160, 1385), "16.0 X ");
  // Thousands get a comma and two decimals, with 4482.625 rounded up to "4,482.63".
  EXPECT_EQ(ui::FormatMegabytes(4482.625), "4,482.63");
}

// There is no estimate until the position grows past its value at Restart. At 10 s, 10 of 100 done
// since 0 s is 1 per second, so 90 s remain. A smaller position at 12 s changes nothing.
TEST(TimeEstimator, EstimatesFromRecentGrowth) {
  ui::TTimeEstimator estimator;
  estimator.Restart(100, 0, At(0));
  EXPECT_FALSE(estimator.RemainingSeconds()) << "nothing before the position grew";
  estimator.Set(100, 0, At(5));
  EXPECT_FALSE(estimator.RemainingSeconds());
  estimator.Set(100, 10, At(10));
  ASSERT_TRUE(estimator.RemainingSeconds());
  EXPECT_NEAR(*estimator.RemainingSeconds(), 90.0, 1e-6);
  estimator.Set(100, 5, At(12));  // going down is ignored
  EXPECT_NEAR(*estimator.RemainingSeconds(), 90.0, 1e-6);
  // A faster rate lately shortens the estimate.
  for (int i = 1; i <= 12; ++i) estimator.Set(100, 10 + 5 * i, At(10 + i));
  // The loop ends at 70 after growing by 5 each second, so the recent rate wins: 30 left / 5 per s
  // = 6 s, not the 30 s the overall average would give.
  EXPECT_NEAR(*estimator.RemainingSeconds(), 30 / 5.0, 1e-6);
  estimator.Set(100, 100, At(30));
  // At the maximum the estimate is exactly 0. Elapsed time counts from Restart, and a new Restart
  // clears the estimate.
  EXPECT_EQ(*estimator.RemainingSeconds(), 0.0);
  EXPECT_NEAR(estimator.ElapsedSeconds(At(30)), 30, 1e-6);
  estimator.Restart(200, 100, At(31));
  EXPECT_FALSE(estimator.RemainingSeconds());
  EXPECT_NEAR(estimator.ElapsedSeconds(At(32)), 1, 1e-6);
}

TEST(TimeEstimator, TimesShowHoursFromOneHourOn) {
  // Fractions are truncated (59.9 gives 59 sec.), and hours appear only from 3600 s on.
  EXPECT_EQ(ui::FormatTimeSpan(185), "03 min. 05 sec.");
  EXPECT_EQ(ui::FormatTimeSpan(59.9), "00 min. 59 sec.");
  EXPECT_EQ(ui::FormatTimeSpan(3780), "01 h. 03 min. 00 sec.");
  EXPECT_EQ(ui::FormatTimeSpan(36000 + 61), "10 h. 01 min. 01 sec.");

  // In the window: remaining "???" until there is an estimate of a second or more.
  TProgressModel model;
  model.Open(TJobKind::kWriteData, At(0));
  model.Tick(Snapshot(TJobPhase::kWriting, 0, 1000), At(1));
  EXPECT_EQ(model.View().remaining, "???");
  model.Tick(Snapshot(TJobPhase::kWriting, 10, 1000), At(3700));
  // Elapsed counts from the first tick at 1 s, not from Open at 0: 3699 s is 01 h. 01 min. 39 sec.
  EXPECT_EQ(model.View().elapsed, "01 h. 01 min. 39 sec.");
  EXPECT_NE(model.View().remaining, "???");
  model.Tick(Snapshot(TJobPhase::kWriting, 1000, 1000), At(3701));
  EXPECT_EQ(model.View().remaining, "???");
}
