// The disc information and sessions windows on the virtual recorder: a blank
// DVD+R, a burned CD-R, an empty drive, a disc with two sessions, and a drive
// that a job holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>

#include "../interop/process_util.h"
#include "../test_files.h"
#include "compilation/compilation.h"
#include "jobs/data_jobs.h"
#include "jobs/job_runner.h"
#include "localization/language_text.h"
#include "qt_test_app.h"
#include "ui/form_disc_info.h"
#include "ui/form_sessions.h"
#include "ui/form_settings.h"
#include "vrecorder/vdrive_control.h"

namespace fs = std::filesystem;
using namespace qmk;

namespace {

// Says yes to every question and keeps nothing else.
class TQuietHost : public jobs::IJobHost {
 public:
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest&) override { return {true, false}; }
  void LogLine(const std::string&, bool) override {}
  void LogHelpLink(const std::string&, jobs::THelpCategory) override {}
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  void SetStatusText(const std::string&) override {}
  void ProgressOpen(jobs::TJobKind, const jobs::TProgressOptions&) override {}
  jobs::TProgressChoices ProgressChoices() override { return {}; }
  void ProgressClose() override {}
};

QString Value(QWidget& form, const char* name) { return form.findChild<QLabel*>(name)->text(); }
QString T(const char* section, const char* key) {
  return QString::fromStdString(localization::GetLanguageText(section, key));
}

class DiscWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApp(); }
  void SetUp() override {
    // Both variables removed in TearDown are set here, under tmp_, before the control object is
    // made on the same directory.
    test::UseVirtualRecorderIn(tmp_);
    control_ = std::make_unique<vrecorder::TVdriveControl>(tmp_ / "vrecorder");
    test::WriteFile(tmp_ / "src/a.txt", "alpha\n");
    // 300000 bytes is about 0.286 MByte (300000 / 1048576), which is what the used-size check in
    // the first test relies on.
    test::WriteFile(tmp_ / "src/b.bin", test::MakeBytes(300000, 5));
    settings_.SetBool("5.3", false);  // leave the disc open for another session
  }
  void TearDown() override {
    // Clears the two variables so that a later suite does not inherit this test's paths.
    unsetenv("QMK_VRECORDER_DIR");
    unsetenv("QUILLMARK_HOME");
  }
  // Puts a medium of the given kind into drive 0. A fatal assertion in a void helper only returns
  // from the helper, so the calling test goes on after a failed insert.
  void Insert(vrecorder::TMediaKind kind) {
    std::string error;
    ASSERT_TRUE(control_->Insert(0, kind, 0, &error)) << error;
  }
  // Connects the session to the virtual recorder's shared library with this test's settings_,
  // which include the open-disc choice made in SetUp. Callers assert the result of Setup.
  bool Open(jobs::TDriveSession& session) {
    jobs::TDriveRequest request;
    request.aspiLibrary = test::ToolPath("libquillmark-vrecorder.so");
    request.transportOrder = 1;
    return session.Setup(settings_, request, {});
  }
  // Builds a one-file compilation from src/, hands the job the tree returned by CloneTree and runs
  // it to the end with the quiet host, so every question the job asks is answered yes.
  void Burn(jobs::TDriveSession& session, const char* file) {
    compilation::TCompilation tree;
    tree.AddPath(tmp_ / (std::string("src/") + file));
    jobs::TDataJobParams params;
    params.tree = compilation::CloneTree(tree.Root());
    TQuietHost host;
    jobs::TJobRunner runner;
    ASSERT_TRUE(runner.Start(jobs::MakeDataJob(&session, std::move(params)), host, settings_));
    // Wait blocks until the job ends; on failure its errorText is printed with the assertion.
    const jobs::TJobResult result = runner.Wait();
    ASSERT_TRUE(result.success) << result.errorText;
  }
  // Waits until the form's refresh has finished. False means test::WaitFor gave up while
  // Refreshing() was still true.
  template <typename Form>
  bool Refreshed(Form& form) {
    return test::WaitFor([&] { return !form.Refreshing(); });
  }

  test::TTempDir tmp_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
  config::TSettings settings_;
  // Collects every text a form passes to its message callback; the first test clears it before
  // each case.
  QStringList messages_;
};

TEST_F(DiscWindows, DiscInformationOfBlankBurnedAndMissingDiscs) {
  struct TCase {
    const char* name;
    vrecorder::TMediaKind kind;  // kNone: the drive is empty
    bool burn;
    const char* medium;  // part of the medium name
    bool erasable;
    bool blank;
  };
  // The empty medium string marks the only case in which every figure must be unknown.
  const TCase cases[] = {
      {"blank_dvd_plus_r", vrecorder::TMediaKind::kDvdPlusR, false, "DVD", false, true},
      {"burned_cd_r", vrecorder::TMediaKind::kCdR, true, "CD", false, false},
      {"empty_drive", vrecorder::TMediaKind::kNone, false, "", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // messages_ is shared by all cases, so each case starts with it empty.
    messages_.clear();
    if (c.kind == vrecorder::TMediaKind::kNone) {
      std::string error;
      // Ejecting leaves drive 0 empty, whatever the earlier cases inserted.
      ASSERT_TRUE(control_->Eject(0, &error)) << error;
    } else {
      Insert(c.kind);
    }
    // A fresh session is opened for each case, after the medium has changed.
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    if (c.burn) Burn(session, "b.bin");
    // Problems reach the test through the callback, so they can be compared below.
    ui::TFormDiscInfo form(session, nullptr, [&](const QString& text) { messages_ << text; });
    form.show();
    // Labels are read only once the refresh is over, never half-filled.
    ASSERT_TRUE(Refreshed(form));
    test::SaveScreenshot(form, std::string("disc_info_") + c.name);
    if (!*c.medium) {
      for (const char* label : {"LabelMediumTypeValue", "LabelErasableValue", "LabelDiscFreeSizeValue",
                                "LabelDiscUsedSizeValue", "LabelDiscTotalSizeValue"}) {
        EXPECT_EQ(Value(form, label), "???") << label;
      }
      // Exactly one message is expected with no disc: the text under section 7, key 10.
      EXPECT_EQ(messages_, QStringList{T("7", "10")});
      continue;
    }
    // With a disc in the drive, the form raises no message.
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_TRUE(Value(form, "LabelMediumTypeValue").contains(c.medium)) << Value(form, "LabelMediumTypeValue").toStdString();
    // Neither medium here is erasable, so both cases expect the text under key 3.
    EXPECT_EQ(Value(form, "LabelErasableValue"), c.erasable ? T("7", "2") : T("7", "3"));
    const QString freeText = Value(form, "LabelDiscFreeSizeValue");
    const QString used = Value(form, "LabelDiscUsedSizeValue");
    const QString total = Value(form, "LabelDiscTotalSizeValue");
    EXPECT_TRUE(total.endsWith(" MByte")) << total.toStdString();
    if (c.blank) {
      // A blank disc has all of its space free: free equals total, and used is zero.
      EXPECT_EQ(freeText, total);
      EXPECT_EQ(used, "0.00 MByte");
    } else {
      // A data track of about 300 kB and its file system are on the disc.
      EXPECT_NE(used, "0.00 MByte");
      const double usedMb = used.section(' ', 0, 0).toDouble();
      EXPECT_GT(usedMb, 0.28);
      // Free, used and total are each rounded to two decimals, so free plus used may differ from
      // total by up to 0.01. The tolerance of 0.011 allows for that.
      EXPECT_NEAR(freeText.section(' ', 0, 0).toDouble() + usedMb, total.section(' ', 0, 0).toDouble(), 0.011);
    }
  }
}

TEST_F(DiscWindows, AppliedSettingsReachTheNextBurn) {
  Insert(vrecorder::TMediaKind::kDvdPlusR);
  localization::TLanguageTables tables(tmp_ / "languages", nullptr);
  ui::TFormSettings form(settings_, tables, 3, nullptr, {});
  form.findChild<QCheckBox*>("CheckBoxDriveJoliet")->setChecked(false);
  form.findChild<QCheckBox*>("CheckBoxDriveUDFBridge")->setChecked(true);
  // Clicking OK writes the two check boxes into settings_, and the session opened next reads
  // settings_.
  form.findChild<QPushButton*>("ButtonOK")->click();
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  Burn(session, "a.txt");
  std::string error;
  std::vector<int64_t> starts;
  // Export writes the disc content to disc.img; the vector it fills is not examined here.
  ASSERT_TRUE(control_->Export(0, tmp_ / "disc.img", &starts, &error)) << error;
  // 64 blocks of 2048 bytes (131072 bytes) cover the 16-block ISO 9660 system area and the volume
  // descriptors that follow it.
  const std::string head = test::ReadFile(tmp_ / "disc.img").substr(0, 64 * 2048);
  // A UDF bridge announces itself after the ISO descriptors; a Joliet
  // descriptor would carry a UCS-2 escape ("%/@", "%/C" or "%/E").
  EXPECT_NE(head.find("NSR0"), std::string::npos);
  EXPECT_EQ(head.find("%/"), std::string::npos);
}

TEST(DiscFigures, UsedSpaceNeverWrapsBelowZero) {
  struct TCase {
    uint32_t freeBlocks, capacity;
    const char* used;
  };
  // Worked figures: 0 free of 512 blocks is 512 × 2048 = 1048576 bytes, or 1.00 MByte. Free at or
  // above capacity gives 0 rather than a wrapped unsigned difference. 0xFFFFFFFF blocks give
  // 8388607.998 MByte, shown as 8,388,608.00.
  const TCase cases[] = {
      {0, 512, "1.00 MByte"}, {512, 512, "0.00 MByte"}, {1000, 512, "0.00 MByte"}, {0, 0xFFFFFFFFu, "8,388,608.00 MByte"}};
  for (const TCase& c : cases) EXPECT_EQ(ui::DiscFigures(c.freeBlocks, c.capacity).usedText, c.used);
  // The same text as disc-info of the command-line tool: 4482.625 rounds up.
  EXPECT_EQ(ui::BlocksInMegabytes(2295104), "4,482.63 MByte");
}

TEST_F(DiscWindows, SessionsOfATwoSessionDiscAndTheChosenOne) {
  Insert(vrecorder::TMediaKind::kDvdPlusR);
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  // Two burns on one DVD+R leave two sessions, because SetUp keeps the disc open after each.
  Burn(session, "a.txt");
  Burn(session, "b.bin");
  // Holds the chosen session number apart from the form. Changed carries the number together with
  // a status text.
  ui::TSessionChoice choice;
  QList<int> chosen;
  QStringList statusTexts;
  QObject::connect(&choice, &ui::TSessionChoice::Changed, [&](int number, const QString& status) {
    chosen << number;
    statusTexts << status;
  });
  // Made with new because a double click closes the form. guard turns null once the form is
  // destroyed; the test never deletes it itself.
  auto* form = new ui::TFormSessions(session, choice, nullptr, [&](const QString& text) { messages_ << text; });
  QPointer<ui::TFormSessions> guard(form);
  form->show();
  ASSERT_TRUE(Refreshed(*form));
  auto* list = form->findChild<QTreeWidget*>("VirtualStringTreeSessions");
  // One row per session, numbered from 1 in column 0.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "2");
  EXPECT_NE(Value(*form, "LabelDiscUsedSizeValue"), "0.00 MByte");
  test::SaveScreenshot(*form, "sessions_two_sessions");

  // No row: a message, and no choice.
  form->findChild<QPushButton*>("ButtonImportSession")->click();
  EXPECT_EQ(messages_, QStringList{T("23", "13")});
  EXPECT_TRUE(chosen.isEmpty());

  // With row 0 current, import chooses session 1 and emits Changed once.
  list->setCurrentItem(list->topLevelItem(0));
  form->findChild<QPushButton*>("ButtonImportSession")->click();
  ASSERT_EQ(chosen, QList<int>{1});
  EXPECT_EQ(choice.Session(), 1);
  EXPECT_TRUE(statusTexts.back().endsWith("1")) << statusTexts.back().toStdString();
  EXPECT_FALSE(statusTexts.back().contains("<#"));

  // A double click chooses and closes.
  list->setCurrentItem(list->topLevelItem(1));
  // The signal is emitted straight on the tree; the form's handler for it chooses row 1's session.
  emit list->itemDoubleClicked(list->topLevelItem(1), 0);
  EXPECT_EQ(choice.Session(), 2);
  // Destruction happens after further event processing, so the test waits up to 5000 ms for the
  // QPointer to clear.
  EXPECT_TRUE(test::WaitFor([&] { return guard.isNull(); }, 5000));

  // Another disc: the choice is forgotten.
  choice.DiscChanged();
  EXPECT_EQ(choice.Session(), 0);
  // DiscChanged also emits Changed, with 0 as the number.
  EXPECT_EQ(chosen.back(), 0);
}

TEST_F(DiscWindows, ADriveHeldByAJobIsShownBusyAndNotAsked) {
  Insert(vrecorder::TMediaKind::kDvdPlusR);
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  // The claim holds the drive as a running job would. While it lives, the forms show the drive as
  // busy instead of asking it.
  auto claim = session.TryClaim();
  ASSERT_TRUE(claim);
  ui::TSessionChoice choice;
  ui::TFormDiscInfo info(session, nullptr, [&](const QString& text) { messages_ << text; });
  info.show();
  ASSERT_TRUE(Refreshed(info));
  EXPECT_TRUE(info.ShowedBusy());
  EXPECT_TRUE(info.findChild<QLabel*>("LabelDriveBusy")->isVisible());
  // While the drive is busy, the figures stay unknown.
  EXPECT_EQ(Value(info, "LabelMediumTypeValue"), "???");
  test::SaveScreenshot(info, "disc_info_busy");
  auto* sessions = new ui::TFormSessions(session, choice, nullptr, [&](const QString& text) { messages_ << text; });
  sessions->show();
  ASSERT_TRUE(Refreshed(*sessions));
  EXPECT_TRUE(sessions->ShowedBusy());
  EXPECT_EQ(sessions->findChild<QTreeWidget*>("VirtualStringTreeSessions")->topLevelItemCount(), 0);
  // Busy is shown inside each form, not through the message callback.
  EXPECT_TRUE(messages_.isEmpty());

  // Once the job is done, a refresh asks the drive.
  claim.reset();
  // Calls the button's handler directly to start a new refresh.
  info.ButtonRefreshInfoClick();
  ASSERT_TRUE(Refreshed(info));
  EXPECT_FALSE(info.ShowedBusy());
  EXPECT_TRUE(Value(info, "LabelMediumTypeValue").contains("DVD"));
  // After the refresh, the session is no longer busy.
  EXPECT_FALSE(session.Busy());
  delete sessions;
}

}  // namespace
