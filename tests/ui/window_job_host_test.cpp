// Real jobs on the virtual recorder through the windows' job host and the
// progress window: the log lines, the window's life, the desktop's lock and
// notification, an abort from the window, and questions that end when the
// host goes away.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTextBrowser>
#include <atomic>

#include "../test_files.h"
#include "../interop/process_util.h"
#include "compilation/compilation.h"
#include "jobs/data_jobs.h"
#include "localization/language_text.h"
#include "qt_test_app.h"
#include "ui/form_shutdown.h"
#include "ui/window_job_host.h"
#include "vrecorder/vdrive_control.h"

namespace fs = std::filesystem;
using namespace qmk;

namespace {

// Looks up the text for a section and key, so assertions don't hard-code it.
std::string T(const char* section, const char* key) { return localization::GetLanguageText(section, key); }

// Answers every warning with answer(request), yes by default, and records each message in order so
// tests can count and compare the questions. The second answer field is always false.
class TAnsweringAsker : public localization::IWarningAsker {
 public:
  std::function<bool(const localization::TWarningRequest&)> answer = [](const auto&) { return true; };
  std::vector<std::string> messages;
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override {
    messages.push_back(request.message);
    return {answer(request), false};
  }
};

// Records notification bodies and counts lock requests. Release counts only when a lock was held,
// so a repeated Release does not inflate releases.
class TRecordingDesktop : public ui::IDesktopSession {
 public:
  std::vector<QString> notes;
  int inhibits = 0, releases = 0;
  bool held = false;
  void Notify(const QString&, const QString& body) override { notes.push_back(body); }
  void Inhibit(const QString&) override {
    ++inhibits;
    held = true;
  }
  void Release() override {
    if (held) ++releases;
    held = false;
  }
  bool Inhibiting() const override { return held; }
};

class WindowJobHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApp(); }
  // Each test gets a virtual recorder in its own temporary folder and two source files, one of
  // them 2000000 bytes.
  void SetUp() override {
    test::UseVirtualRecorderIn(tmp_);
    control_ = std::make_unique<vrecorder::TVdriveControl>(tmp_ / "vrecorder");
    test::WriteFile(tmp_ / "src/a.txt", "alpha\n");
    test::WriteFile(tmp_ / "src/dir/b.bin", test::MakeBytes(2000000, 3));
    settings_.SetBool("5.3", false);
  }
  // Clears both environment variables so later tests in the process start without them.
  void TearDown() override {
    unsetenv("QMK_VRECORDER_DIR");
    unsetenv("QUILLMARK_HOME");
  }
  // Inserts a DVD+R of the given block count into drive 0 (600 in the abort test, where the data
  // will not fit), then sets up the session with the virtual recorder library as its ASPI library.
  // A failed insert is only reported; the result of Setup decides.
  bool Open(jobs::TDriveSession& session, int64_t blocks = 0) {
    std::string error;
    EXPECT_TRUE(control_->Insert(0, vrecorder::TMediaKind::kDvdPlusR, blocks, &error)) << error;
    jobs::TDriveRequest request;
    request.aspiLibrary = test::ToolPath("libquillmark-vrecorder.so");
    request.transportOrder = 1;
    return session.Setup(settings_, request, {});
  }
  // Builds a data job for a.txt and the dir folder. The job gets a cloned tree because the
  // compilation is local and is destroyed when this returns.
  std::unique_ptr<jobs::TJob> DataJob(jobs::TDriveSession& session) {
    compilation::TCompilation tree;
    tree.AddPath(tmp_ / "src/a.txt");
    tree.AddPath(tmp_ / "src/dir");
    jobs::TDataJobParams params;
    params.tree = compilation::CloneTree(tree.Root());
    return jobs::MakeDataJob(&session, std::move(params));
  }
  // Connects the host the way the main window does: job lines go to the
  // log, which mirrors them into the progress window.
  void Connect(ui::TWindowJobHost& host) {
    // Each job line goes to log_ and is then mirrored into the progress window. mirrored_ counts
    // the lines the window's log holds right after mirroring, which is why the mirror call comes
    // first.
    QObject::connect(&host, &ui::TWindowJobHost::LogLineRequested, [&](const QString& text, bool timeStamp) {
      log_ += text + "\n";
      host.MirrorLogLine(text, false, timeStamp);
      if (ui::TFormProgress* form = host.ProgressWindow()) {
        if (form->findChild<QTextBrowser*>("EmbeddedWBMemoLog")->toPlainText().contains(text)) ++mirrored_;
      }
    });
    // Keeps the result and notes whether the progress window was already gone when the finish was
    // signalled.
    QObject::connect(&host, &ui::TWindowJobHost::JobFinished, [&](const jobs::TJobResult& result) {
      result_ = result;
      finished_ = true;
      windowGoneAtEnd_ = host.ProgressWindow() == nullptr;
    });
  }
  // Reads drive 0's status text; tests search it for the session count.
  std::string Status() {
    std::string text, error;
    EXPECT_TRUE(control_->StatusText(0, &text, &error)) << error;
    return text;
  }

  test::TTempDir tmp_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
  config::TSettings settings_;
  TAnsweringAsker asker_;
  TRecordingDesktop desktop_;
  QString log_;
  int mirrored_ = 0;
  bool finished_ = false;
  bool windowGoneAtEnd_ = false;
  jobs::TJobResult result_;
};

}  // namespace

TEST_F(WindowJobHost, DataBurnAndVerifyThroughTheWindows) {
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  settings_.SetBool("1.6", true);
  ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
  Connect(host);
  QSignalSpy opened(&host, &ui::TWindowJobHost::ProgressWindowOpened);
  QSignalSpy closed(&host, &ui::TWindowJobHost::ProgressWindowClosed);
  ASSERT_TRUE(host.Start(DataJob(session)));
  // While the first job runs, the host refuses to start a second one.
  EXPECT_FALSE(host.Start(DataJob(session))) << "one job at a time";
  // Waits up to 120000 ms and prints the log on failure to show where the job stopped.
  ASSERT_TRUE(test::WaitFor([&] { return finished_; }, 120000)) << log_.toStdString();

  EXPECT_TRUE(result_.success) << result_.errorText << "\n" << log_.toStdString();
  EXPECT_EQ(asker_.messages.size(), 1u) << "the burn data question";
  EXPECT_TRUE(log_.contains(QString::fromStdString(T("11", "18")))) << log_.toStdString();
  EXPECT_TRUE(log_.contains("Data verification completed successfully")) << log_.toStdString();
  EXPECT_GT(mirrored_, 3) << "the progress window's log mirrors the main log";
  EXPECT_EQ(opened.count(), 1) << "the verify reuses the window";
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(windowGoneAtEnd_);
  // The virtual disc now holds one session, and the desktop lock was taken and released once, with
  // a single notification carrying the finished job's text.
  EXPECT_NE(Status().find("sessions: 1"), std::string::npos) << Status();
  EXPECT_EQ(desktop_.inhibits, 1);
  EXPECT_EQ(desktop_.releases, 1);
  ASSERT_EQ(desktop_.notes.size(), 1u);
  EXPECT_EQ(desktop_.notes[0].toStdString(), T("10", "9"));
  EXPECT_EQ(result_.changedSettings.at("0.5"), "1");
}

TEST_F(WindowJobHost, AbortFromTheWindowStopsTheBurn) {
  jobs::TDriveSession session;
  // Too small a disc: the overburn question comes while the window is open.
  ASSERT_TRUE(Open(session, 600));
  ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
  Connect(host);
  bool aborted = false;
  // Closing the window from inside the answer acts as Abort: the question still gets yes, yet the
  // job ends aborted. Only the first question whose message starts with the overburn text triggers
  // it.
  asker_.answer = [&](const localization::TWarningRequest& request) {
    if (request.message.find(T("11", "23")) == 0 && !aborted) {
      // While the overburn question is open, the person presses Abort.
      aborted = true;
      ui::TFormProgress* form = host.ProgressWindow();
      EXPECT_NE(form, nullptr);
      if (form) {
        test::SaveScreenshot(*form, "progress_data_burn_layout");
        form->close();
      }
      EXPECT_EQ(host.ProgressWindow(), nullptr) << "the window is gone once it closed";
    }
    return true;
  };
  ASSERT_TRUE(host.Start(DataJob(session)));
  ASSERT_TRUE(test::WaitFor([&] { return finished_; }, 120000)) << log_.toStdString();
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(result_.success);
  EXPECT_TRUE(result_.aborted);
  EXPECT_TRUE(log_.contains(QString::fromStdString(T("11", "39")))) << log_.toStdString();
  // Matching with the trailing newline checks for that text as a whole line, so a longer line that
  // merely begins with it doesn't count.
  EXPECT_FALSE(log_.contains(QString::fromStdString(T("11", "18") + "\n"))) << log_.toStdString();
  EXPECT_TRUE(desktop_.notes.empty()) << "an aborted job is not announced";
  // No lock is left held after an abort.
  EXPECT_FALSE(desktop_.held);
}

TEST_F(WindowJobHost, SaveAnImageBurnItAndEraseADisc) {
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
  Connect(host);
  QSignalSpy status(&host, &ui::TWindowJobHost::StatusTextChanged);
  // The ISO written by the first step is burned by the second.
  const std::string image = tmp_ / "disc.iso";
  struct TStep {
    const char* name;
    std::function<std::unique_ptr<jobs::TJob>()> make;
    const char* doneLine;   // 11.x
    const char* doneStatus; // 10.x
    int inhibits;           // suspend locks taken so far
    size_t notes;           // notifications so far
  };
  // The steps share one host, desktop and status spy, so the inhibit and note counts are running
  // totals. Saving the image without a drive takes no lock and sends no notification, the burn
  // adds one of each, and the erase adds another.
  const TStep steps[] = {
      {"save ISO",
       [&] {
         compilation::TCompilation tree;
         tree.AddPath(tmp_ / "src/dir");
         jobs::TDataJobParams params;
         params.tree = compilation::CloneTree(tree.Root());
         params.imageFile = image;
         return jobs::MakeDataJob(nullptr, std::move(params));
       },
       "90", "18", 0, 0},
      {"burn ISO", [&] { return jobs::MakeBurnImageJob(session, {image, {}, true, {}}); }, "92", "21", 1, 1},
      {"erase",
       [&] {
         std::string error;
         // This runs when the erase step starts, after the burn, and swaps in a DVD+RW for the
         // erase.
         EXPECT_TRUE(control_->Insert(0, vrecorder::TMediaKind::kDvdPlusRw, 0, &error)) << error;
         return jobs::MakeEraseJob(session, {});
       },
       "15", "2", 2, 2},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.name);
    // finished_ and log_ are reset for each step, so each wait and each log check sees only its
    // own job.
    finished_ = false;
    log_.clear();
    ASSERT_TRUE(host.Start(step.make(), {QString::fromStdString(image)}));
    ASSERT_TRUE(test::WaitFor([&] { return finished_; }, 120000)) << log_.toStdString();
    EXPECT_TRUE(result_.success) << result_.errorText << "\n" << log_.toStdString();
    EXPECT_TRUE(log_.contains(QString::fromStdString(T("11", step.doneLine)))) << log_.toStdString();
    // The last status text emitted must be that step's done status.
    EXPECT_EQ(status.last().at(0).toString().toStdString(), T("10", step.doneStatus));
    EXPECT_TRUE(windowGoneAtEnd_);
    EXPECT_EQ(desktop_.inhibits, step.inhibits);
    EXPECT_FALSE(desktop_.held);
    EXPECT_EQ(desktop_.notes.size(), step.notes);
    // Only the burn step checks for one session on the disc; the erase step after it swaps the
    // disc.
    if (step.inhibits == 1) {
      EXPECT_NE(Status().find("sessions: 1"), std::string::npos) << Status();
    }
  }
}

TEST_F(WindowJobHost, AWriteErrorEndsWithTheErrorAndAHelpLink) {
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  vrecorder::TFaults faults;
  // Drive 0 fails the write at block 40, early in the burn.
  faults.writeErrorLba = 40;
  std::string error;
  ASSERT_TRUE(control_->ArmFaults(0, faults, &error)) << error;
  ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
  Connect(host);
  QStringList links;
  // Collects each help keyword. One link is expected, and its keyword is the job's error text.
  QObject::connect(&host, &ui::TWindowJobHost::HelpLinkRequested,
                   [&](const QString& keyword, int) { links.push_back(keyword); });
  ASSERT_TRUE(host.Start(DataJob(session)));
  ASSERT_TRUE(test::WaitFor([&] { return finished_; }, 120000)) << log_.toStdString();
  EXPECT_FALSE(result_.success);
  EXPECT_FALSE(result_.errorText.empty());
  EXPECT_TRUE(log_.contains("Burn data process done with error")) << log_.toStdString();
  EXPECT_FALSE(log_.contains(QString::fromStdString(T("11", "18") + "\n"))) << log_.toStdString();
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links[0].toStdString(), result_.errorText);
  EXPECT_TRUE(windowGoneAtEnd_);
  ASSERT_EQ(desktop_.notes.size(), 1u);
  EXPECT_EQ(desktop_.notes[0].toStdString(), T("10", "6"));
}

TEST_F(WindowJobHost, TheShutDownBoxLeadsToTheCountdown) {
  ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
  Connect(host);
  // Ticks the shut-down box as soon as the progress window opens, so the choice is set while the
  // job runs.
  QObject::connect(&host, &ui::TWindowJobHost::ProgressWindowOpened, [&] {
    host.ProgressWindow()->findChild<QCheckBox*>("CheckBoxShutdownAfterFinish")->click();
  });
  // Counts power-off calls instead of turning anything off, and reports success.
  struct TRecorder : ui::IPowerOff {
    int calls = 0;
    bool PowerOff() override {
      ++calls;
      return true;
    }
  } recorder;
  // Null until ShutDownRequested creates the countdown. The countdown has no parent, so it is
  // deleted by hand at the end.
  QPointer<ui::TFormShutDown> countdown;
  int closeMainWindow = 0;
  QObject::connect(&host, &ui::TWindowJobHost::ShutDownRequested, [&] {
    countdown = new ui::TFormShutDown(recorder);
    QObject::connect(countdown, &ui::TFormShutDown::CloseMainWindow, [&] { ++closeMainWindow; });
    countdown->show();
  });
  compilation::TCompilation tree;
  tree.AddPath(tmp_ / "src/a.txt");
  jobs::TDataJobParams params;
  params.tree = compilation::CloneTree(tree.Root());
  params.imageFile = tmp_ / "out.iso";
  // An image-only job needs no drive session.
  ASSERT_TRUE(host.Start(jobs::MakeDataJob(nullptr, std::move(params))));
  ASSERT_TRUE(test::WaitFor([&] { return !countdown.isNull(); }, 120000)) << log_.toStdString();
  EXPECT_TRUE(result_.success && result_.shutDown);
  EXPECT_EQ(recorder.calls, 0);
  // Nothing is powered off before the countdown runs out. After ten ticks PowerOff has been called
  // once and the main window has been asked once to close.
  for (int i = 0; i < 10; ++i) countdown->Tick();
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(closeMainWindow, 1);
  delete countdown.data();
}

namespace {

// Asks one question and reads the check boxes; remembers what it got.
class TAskingJob : public jobs::TJob {
 public:
  // Both point to the test's locals, which outlive the host and its job.
  std::atomic<bool>* asked;
  localization::TWarningAnswer* answer;
  jobs::TJobKind Kind() const override { return jobs::TJobKind::kWriteData; }
  // Opens the progress window, asks one question, flags that it asked, then succeeds only when
  // neither verify nor eject was chosen.
  jobs::TJobResult Run(jobs::TJobContext& c) override {
    c.host.ProgressOpen(jobs::TJobKind::kWriteData, {});
    *answer = c.host.ShowWarning({"caption", "question", false, "", "Yes", "No", ""});
    *asked = true;
    const jobs::TProgressChoices choices = c.host.ProgressChoices();
    jobs::TJobResult result;
    result.success = !choices.verify && !choices.eject;
    return result;
  }
};

}  // namespace

TEST_F(WindowJobHost, QuestionsEndWhenTheHostGoesAway) {
  std::atomic<bool> asked{false};
  // Starts as yes, so a No can only come from the host giving up the question.
  localization::TWarningAnswer answer{true, true};
  {
    // The host lives in an inner block so it is destroyed while the job waits. A question from the
    // GUI thread goes straight to the asker and gets its yes.
    ui::TWindowJobHost host(settings_, {&asker_, &desktop_, {}});
    // From the GUI thread a question is asked at once.
    EXPECT_TRUE(host.ShowWarning({"c", "direct", false, "", "Yes", "No", ""}).yes);
    auto job = std::make_unique<TAskingJob>();
    job->asked = &asked;
    job->answer = &answer;
    ASSERT_TRUE(host.Start(std::move(job)));
    // The GUI thread never gets to the question: the host is destroyed
    // first and the waiting job gets No.
  }
  // asked is already set once the block closes, so destroying the host waited for the job to get
  // past its question; the asker only ever saw the direct one.
  EXPECT_TRUE(asked);
  EXPECT_FALSE(answer.yes);
  EXPECT_EQ(asker_.messages, std::vector<std::string>{"direct"});
}
