// The progress window fed with scripted snapshots: what it shows in each
// phase, the abort question and the stop request, the erase that cannot be
// stopped, the check boxes and the stored position.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <deque>

#include "localization/language_text.h"
#include "qt_test_app.h"
#include "ui/form_progress.h"

using namespace qmk;
using jobs::TJobKind;
using jobs::TJobPhase;
using Clock = ui::TFormProgress::TClock;

namespace {

// Unlike the other test files, this returns std::string, so comparisons with QString need
// fromStdString.
std::string T(const char* section, const char* key) { return localization::GetLanguageText(section, key); }

// Answers questions in order and remembers them.
class TScriptedAsker : public localization::IWarningAsker {
 public:
  // Answers are taken from the front. Once the queue is empty, every further question is answered
  // no.
  std::deque<bool> answers;
  // Every request, in the order asked, including those answered after the queue ran out.
  std::vector<localization::TWarningRequest> asked;
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override {
    asked.push_back(request);
    bool yes = false;
    if (!answers.empty()) {
      yes = answers.front();
      answers.pop_front();
    }
    return {yes, false};
  }
};

// Stands in for the job runner: hands out the current snapshot, records a stop.
struct TFakeRunner {
  // Returned by value on each poll, so a Tick sees whatever the test stored just before it.
  jobs::TJobProgress current;
  int stops = 0;
  // The first function is the snapshot getter and the second the stop request. Both capture this,
  // so the runner must outlive any form built on the source.
  ui::TProgressSource Source() {
    return {[this] { return current; }, [this] { ++stops; }};
  }
};

class FormProgress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApp(); }
  void SetUp() override {
    form_ = std::make_unique<ui::TFormProgress>(settings_, asker_, runner_.Source());
    // Elapsed and remaining times then come from now_ alone, never from the real clock.
    form_->SetClock([this] { return now_; });
  }
  void Show(TJobKind kind, jobs::TProgressOptions options = {}) {
    // Blanking the snapshot before showing means the first poll of a reused window reads no
    // figures left over from the last job.
    runner_.current = {};
    runner_.current.kind = kind;
    form_->ShowProgress(kind, options);
  }
  // Sets the fake time to one hour plus the given seconds, which is now_'s starting value plus the
  // offset, and then polls once.
  void TickAt(double seconds, const jobs::TJobProgress& progress) {
    now_ = Clock::time_point{} + std::chrono::hours(1) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    runner_.current = progress;
    form_->Tick();
  }
  QString Label(const char* name) { return form_->findChild<QLabel*>(name)->text(); }
  QProgressBar* Bar(const char* name) { return form_->findChild<QProgressBar*>(name); }
  // isHidden reads the widget's own hidden flag, so a row counts as shown even when an ancestor
  // hides it.
  bool RowShown(const char* name) { return !form_->findChild<QWidget*>(name)->isHidden(); }

  config::TSettings settings_;
  TScriptedAsker asker_;
  TFakeRunner runner_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  // Declared last, so it is destroyed before runner_ and asker_, which its source and asker refer
  // to.
  std::unique_ptr<ui::TFormProgress> form_;
};

}  // namespace

TEST_F(FormProgress, ShowsEachPhaseOfADataBurnAndVerify) {
  QSignalSpy status(form_.get(), &ui::TFormProgress::StatusTextChanged);
  QSignalSpy logged(form_.get(), &ui::TFormProgress::LogRequested);
  Show(TJobKind::kWriteData, {true, true, true, true});
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(form_->objectName(), "FormBurnInProgress");
  EXPECT_EQ(form_->TickInterval(), 333);
  // No snapshot has been polled yet.
  EXPECT_EQ(Label("LabelMBWrittenValue"), "???");
  EXPECT_TRUE(form_->findChild<QCheckBox*>("CheckBoxVerifyData")->isChecked());
  EXPECT_TRUE(RowShown("PanelWriteSpeed"));
  // Markup characters in the log text; the end of the test checks that they appear literally.
  form_->AddLogLine("Adding <files> & \"folders\"", false, true);

  jobs::TJobProgress p;
  p.kind = TJobKind::kWriteData;
  p.phase = TJobPhase::kHandingOver;
  p.filesAdded = 64;
  p.foldersAdded = 7;
  TickAt(1, p);
  EXPECT_EQ(form_->windowTitle(), "Added 64 files and 7 folders");
  test::SaveScreenshot(*form_, "progress_1_handing_over");

  p.phase = TJobPhase::kWriting;
  p.done = 20480;
  p.total = 40960;
  p.unit = 2048;
  p.cachePercent = 80;
  p.driveBufferPercent = 95;
  p.speedKBs = 11080;
  p.maxSpeedKBs = 22160;
  p.oneXKBs = 1385;
  p.currentFile = "/home/user/pictures/holiday/beach.jpg";
  TickAt(2, p);
  p.done = 30720;
  // Worked figures: 30720 blocks × 2048 bytes is 60.00 MByte of 80.00, which is 75 %. 10240 blocks
  // were written in the 10 seconds since the first writing tick and 10240 are left, so remaining
  // is 10 sec. 11080 / 1385 gives 8.0 X.
  TickAt(12, p);
  EXPECT_EQ(form_->windowTitle(), QString::fromStdString(T("12", "17")));
  EXPECT_EQ(Label("LabelProgress"), QString::fromStdString(T("12", "51")));
  EXPECT_EQ(Label("LabelMBWrittenValue"), "60.00/80.00 MByte");
  EXPECT_EQ(Label("LabelDataTrackName"), "beach.jpg");
  EXPECT_EQ(form_->findChild<QLabel*>("LabelDataTrackName")->toolTip(), "/home/user/pictures/holiday/beach.jpg");
  EXPECT_EQ(Label("LabelWriteSpeedValue"), "11080/22160 KB/sec");
  EXPECT_EQ(Bar("GaugeWriteSpeed")->text(), "8.0 X ");
  EXPECT_EQ(Bar("GaugeProgress")->value(), 30720);
  EXPECT_EQ(Bar("GaugeProgress")->maximum(), 40960);
  EXPECT_EQ(Bar("GaugeDriveBuffer")->value(), 95);
  EXPECT_EQ(Bar("GaugeSoftwareBuffer")->value(), 80);
  EXPECT_EQ(Label("LabelTimeElapsedValue"), "00 min. 10 sec.");
  EXPECT_EQ(Label("LabelTimeRemainingValue"), "00 min. 10 sec.");
  EXPECT_EQ(status.last().at(0).toString(), "Burn data in progress 75 %");
  test::SaveScreenshot(*form_, "progress_2_writing");

  p.phase = TJobPhase::kClosing;
  TickAt(13, p);
  // While closing, no remaining time is estimated.
  EXPECT_EQ(Label("LabelTimeRemainingValue"), "...");
  EXPECT_EQ(logged.last().at(0).toString(), QString::fromStdString(T("11", "16")));
  test::SaveScreenshot(*form_, "progress_3_closing");

  // The verify reuses the window.
  Show(TJobKind::kVerify, {true, false, true, true});
  // For a verify, the drive buffer and verify rows are hidden and the written figure starts again
  // at unknown.
  EXPECT_FALSE(RowShown("PanelDriveBuffer"));
  EXPECT_FALSE(RowShown("PanelVerify"));
  EXPECT_EQ(Label("LabelMBWrittenValue"), "???");
  // Clears every field of the burn snapshot, so only the verify figures below are set.
  p = {};
  p.phase = TJobPhase::kVerifying;
  p.done = 1024;
  p.total = 40960;
  p.speedKBs = 16620;
  p.maxSpeedKBs = 22160;
  p.oneXKBs = 1385;
  p.currentFile = "/home/user/pictures/holiday/beach.jpg";
  TickAt(20, p);
  EXPECT_EQ(Label("LabelMBWritten"), QString::fromStdString(T("12", "45")));
  // 1024 blocks × 2048 bytes is 2.00 MByte, and 16620 / 1385 gives 12.0 X.
  EXPECT_EQ(Label("LabelMBWrittenValue"), "2.00/80.00 MByte");
  EXPECT_EQ(Bar("GaugeWriteSpeed")->text(), "12.0 X ");
  test::SaveScreenshot(*form_, "progress_4_verifying");

  // The log copy shows outside text as text.
  EXPECT_NE(form_->findChild<QTextBrowser*>("EmbeddedWBMemoLog")->toPlainText().indexOf(
                "Adding <files> & \"folders\""),
            -1);
  form_->CloseByProgram();
  EXPECT_FALSE(form_->isVisible());
  // CloseByProgram skips the abort question that a user close would raise.
  EXPECT_TRUE(asker_.asked.empty()) << "closing by program asks nothing";
}

TEST_F(FormProgress, OtherKindsAndAZeroMaximum) {
  struct TCase {
    TJobKind kind;
    jobs::TJobProgress progress;
    const char* screenshot;
  };
  jobs::TJobProgress erase;
  erase.phase = TJobPhase::kErasing;
  erase.speedKBs = 1385;
  erase.oneXKBs = 1385;
  jobs::TJobProgress decode;
  decode.phase = TJobPhase::kDecoding;
  decode.done = 150;
  decode.total = 300;
  decode.currentFile = "/music/02 - Second song.flac";
  jobs::TJobProgress audio;
  audio.phase = TJobPhase::kWriting;
  audio.unit = 1;
  // With unit 1, done and total count bytes: 100 MiB of 400 MiB.
  audio.done = 100 << 20;
  audio.total = 400 << 20;
  audio.cachePercent = 60;
  audio.currentFile = "/tmp/wav/02 - Second song.wav";
  jobs::TJobProgress build;
  build.phase = TJobPhase::kWriting;
  build.done = 0;
  // A total of 0 must not turn the bar into a busy indicator; the check below requires a maximum
  // of at least 1.
  build.total = 0;
  const TCase cases[] = {{TJobKind::kErase, erase, "progress_erasing"},
                         {TJobKind::kDecodeAudio, decode, "progress_decoding_audio"},
                         {TJobKind::kWriteAudio, audio, "progress_writing_audio"},
                         {TJobKind::kBuildImage, build, "progress_building_image"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.screenshot);
    Show(c.kind);
    TickAt(55, c.progress);
    // Expectations come from the form's own view model, so the test checks that the widgets mirror
    // it rather than checking fixed texts.
    const ui::TProgressView& v = form_->Model().View();
    EXPECT_EQ(Label("LabelProgress").toStdString(), v.phase);
    EXPECT_EQ(Bar("GaugeProgress")->value(), static_cast<int>(v.progress.position));
    // A bar without a maximum is empty, never a busy indicator.
    EXPECT_GE(Bar("GaugeProgress")->maximum(), 1);
    test::SaveScreenshot(*form_, c.screenshot);
  }
  // The erase is the first case, and the 500 ms interval stays through the three kinds that follow
  // it.
  EXPECT_EQ(form_->TickInterval(), 500) << "erasing slows the tick for good";
}

TEST_F(FormProgress, AbortAsksThenStopsTheJob) {
  QSignalSpy logged(form_.get(), &ui::TFormProgress::LogRequested);
  QSignalSpy closed(form_.get(), &ui::TFormProgress::Closed);
  Show(TJobKind::kBuildImage);
  jobs::TJobProgress p;
  p.phase = TJobPhase::kWriting;
  p.total = 100;
  TickAt(1, p);

  // A no keeps the window open and leaves the job running.
  asker_.answers = {false};
  form_->findChild<QPushButton*>("ButtonAbort")->click();
  ASSERT_EQ(asker_.asked.size(), 1u);
  EXPECT_EQ(asker_.asked[0].message, T("12", "9")) << "an image build asks the data burning question";
  EXPECT_EQ(asker_.asked[0].yesCaption, T("17", "0"));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(runner_.stops, 0);

  // Esc asks the same question.
  asker_.answers = {true};
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_EQ(asker_.asked.size(), 2u);
  // A yes sends exactly one stop request and then closes the window.
  EXPECT_EQ(runner_.stops, 1);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(logged.last().at(0).toString(), QString::fromStdString(T("11", "39")));
}

TEST_F(FormProgress, AnEraseThatCannotBeStoppedSaysSo) {
  Show(TJobKind::kErase);
  jobs::TJobProgress p;
  p.phase = TJobPhase::kErasing;
  TickAt(1, p);
  asker_.answers = {true};
  // close() raises the same question as the Abort button.
  form_->close();
  // An erase asks its own question, different from the one for a data burn.
  EXPECT_EQ(asker_.asked.back().message, T("12", "21"));
  EXPECT_EQ(runner_.stops, 1);
  // The window stays while the drive finishes the erase, and says why.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->findChild<QPushButton*>("ButtonAbort")->isEnabled());
  EXPECT_EQ(Label("LabelNotice"), ui::EraseCannotStopText());
  p.abortable = false;
  TickAt(2, p);
  test::SaveScreenshot(*form_, "progress_erase_cannot_stop");
  // After the stop was sent, a further close asks nothing and leaves the window open.
  form_->close();
  EXPECT_EQ(asker_.asked.size(), 1u) << "asked once";
  EXPECT_TRUE(form_->isVisible());
  form_->CloseByProgram();
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(FormProgress, CheckBoxesAndPositionAreStored) {
  Show(TJobKind::kWriteData, {false, true, true, true});
  // A fresh settings_ holds -10000 here before any close.
  EXPECT_EQ(settings_.Int("9.0"), -10000);
  form_->findChild<QCheckBox*>("CheckBoxDriveEjectAfterWrite")->click();
  form_->findChild<QCheckBox*>("CheckBoxVerifyData")->click();
  // Each click flips its box and writes to settings_ at once, before any close.
  form_->findChild<QCheckBox*>("CheckBoxShutdownAfterFinish")->click();
  EXPECT_FALSE(settings_.Bool("1.7"));
  EXPECT_TRUE(settings_.Bool("1.6"));
  const jobs::TProgressChoices choices = form_->Choices();
  EXPECT_TRUE(choices.verify);
  EXPECT_FALSE(choices.eject);
  EXPECT_TRUE(choices.shutDown);
  form_->move(123, 45);
  form_->CloseByProgram();
  EXPECT_EQ(settings_.Int("9.0"), 45);
  // The top is stored under 9.0 and the left under 9.1.
  EXPECT_EQ(settings_.Int("9.1"), 123);

  ui::TFormProgress again(settings_, asker_, runner_.Source());
  again.ShowProgress(TJobKind::kBurnImage, {true, false, false, true});
  // A new form placed from the stored settings opens where the last one closed.
  EXPECT_EQ(again.pos(), QPoint(123, 45));
  EXPECT_TRUE(again.findChild<QWidget*>("PanelVerify")->isHidden());
  again.CloseByProgram();
}

TEST_F(FormProgress, ReadableInADarkTheme) {
  // Saved and restored at the end. The checks before the restore are non-fatal, so later tests get
  // the original palette back.
  const QPalette before = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
  dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Link, QColor(0x80, 0xb0, 0xff));
  QApplication::setPalette(dark);
  ui::TFormProgress form(settings_, asker_, runner_.Source());
  form.ShowProgress(TJobKind::kWriteData, {true, true, false, true});
  form.AddLogLine("Starting data burn 80.00 MByte", false, true);
  jobs::TJobProgress p;
  p.phase = TJobPhase::kWriting;
  p.done = 100;
  p.total = 400;
  p.speedKBs = 5540;
  p.maxSpeedKBs = 11080;
  p.oneXKBs = 1385;
  runner_.current = p;
  form.Tick();
  // Texts take the theme's colours.
  for (const char* name : {"LabelProgress", "LabelMBWrittenValue", "LabelTimeRemainingValue"}) {
    const QLabel* label = form.findChild<QLabel*>(name);
    // Each text label takes its colour from the palette's WindowText, not from a fixed colour.
    EXPECT_EQ(label->palette().color(label->foregroundRole()), dark.color(QPalette::WindowText)) << name;
  }
  // The elapsed time is drawn in the theme's link colour.
  EXPECT_EQ(form.findChild<QLabel*>("LabelTimeElapsedValue")->foregroundRole(), QPalette::Link);
  test::SaveScreenshot(form, "progress_dark_theme");
  form.CloseByProgram();
  QApplication::setPalette(before);
}
