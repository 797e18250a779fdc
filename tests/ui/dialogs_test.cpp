// The warning dialog's answers and check box, the shut-down countdown with a
// recording power-off, and the fence around the real power-off.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "localization/language_text.h"
#include "qt_test_app.h"
#include "ui/form_shutdown.h"
#include "ui/form_warning.h"
#include "ui/power_off.h"

using namespace qmk;

namespace {

// Builds the burn-data warning from language section 17: caption 4, message 5 with a size and a
// count filled in, check box 3, and captions 0, 1 and 2 for yes, no and cancel.
localization::TWarningRequest BurnDataRequest(bool initialChecked) {
  localization::TWarningRequest request;
  request.caption = localization::GetLanguageText("17", "4");
  request.message = localization::GetLanguageTextWithValues("17", "5", {"<#SizeAuto>=1.18 MB", "<#filesdirectories>=3"});
  request.initialChecked = initialChecked;
  request.checkBoxCaption = localization::GetLanguageText("17", "3");
  request.yesCaption = localization::GetLanguageText("17", "0");
  request.noCaption = localization::GetLanguageText("17", "1");
  request.cancelCaption = localization::GetLanguageText("17", "2");
  return request;
}

// Counts calls and reports failure, so the shutdown form can run its power-off path without
// anything being switched off.
class TRecordingPowerOff : public ui::IPowerOff {
 public:
  int calls = 0;
  bool PowerOff() override {
    ++calls;
    return false;
  }
};

}  // namespace

TEST(FormWarning, AnswersAndCheckBox) {
  test::TestApp();
  struct TCase {
    const char* how;  // button name, "esc" or "close"
    bool initialChecked;
    bool tick;  // click the check box before answering
    bool yes;
    bool checked;
  };
  // Clicking the box flips its initial state. Esc and closing answer no but keep whatever state
  // the box has, and Enter answers yes because this request is not marked safe.
  const TCase cases[] = {
      {"ButtonYes", false, true, true, true},   {"ButtonYes", false, false, true, false},
      {"ButtonNo", false, true, false, true},   {"ButtonCancel", true, false, false, true},
      {"esc", false, true, false, true},        {"close", true, true, false, false},
      {"enter", false, false, true, false},
  };
  bool first = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.how));
    // The zero-delay timer fires once Ask has entered its modal loop, so the lambda finds the
    // dialog as the active modal widget and answers it.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<ui::TFormWarning*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no warning dialog";
        return;
      }
      // The language file's CR LF line breaks show as plain line breaks.
      EXPECT_EQ(dialog->findChild<QLabel*>("LabelMessage")->text(),
                QString::fromStdString(BurnDataRequest(false).message).replace("\r\n", "\n"));
      // Only the first case saves a screenshot.
      if (first) test::SaveScreenshot(*dialog, "warning_burn_data");
      first = false;
      if (c.tick) dialog->findChild<QCheckBox*>("CheckBoxDontDisplay")->click();
      const std::string how = c.how;
      if (how == "esc")
        QTest::keyClick(dialog, Qt::Key_Escape);
      else if (how == "enter")
        QTest::keyClick(dialog, Qt::Key_Return);
      else if (how == "close")
        dialog->close();
      else
        dialog->findChild<QPushButton*>(c.how)->click();
    });
    // Never hang: a dialog left open is closed after a while.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    // The guard lives for one loop pass and is destroyed at its end, so it cannot close a later
    // case's dialog.
    guard.start(10000);
    // Ask blocks until the dialog closes, which is why the answer is scripted by the timer above.
    const localization::TWarningAnswer answer = ui::TFormWarning::Ask(BurnDataRequest(c.initialChecked));
    EXPECT_EQ(answer.yes, c.yes);
    EXPECT_EQ(answer.checked, c.checked);
  }
}

TEST(FormWarning, AYesNoQuestionHidesWhatItDoesNotUse) {
  test::TestApp();
  localization::TWarningRequest request;
  request.caption = "Overburn";
  // A lone CR also becomes a line break in the label, as the last check shows.
  request.message = "There is not enough space\rFiles space 800 MByte";
  request.yesCaption = "Yes";
  request.noCaption = "No";
  ui::TFormWarning dialog(request);
  // With no check box caption and no cancel caption in the request, both are hidden.
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("CheckBoxDontDisplay")->isHidden());
  EXPECT_TRUE(dialog.findChild<QPushButton*>("ButtonCancel")->isHidden());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("ButtonNo")->isHidden());
  EXPECT_EQ(dialog.findChild<QLabel*>("LabelMessage")->text(), "There is not enough space\nFiles space 800 MByte");
}

TEST(FormWarning, EnterAnswersNoWhereYesCouldCostData) {
  test::TestApp();
  for (const bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe default" : "plain");
    localization::TWarningRequest request = BurnDataRequest(false);
    request.safeDefault = safe;
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(10000);
    // With safeDefault set, Enter answers no; without it, yes.
    EXPECT_EQ(ui::TFormWarning::Ask(request).yes, !safe);
  }
  // The erase questions are such questions, the burn question is not.
  config::TSettings settings;
  // Stands in for the dialog, noting each request's safeDefault and returning a default answer.
  struct TRecorder : localization::IWarningAsker {
    std::vector<bool> safe;
    localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& r) override {
      safe.push_back(r.safeDefault);
      return {};
    }
  } recorder;
  for (auto which : {config::TConfirmation::QuickErase, config::TConfirmation::NormalErase,
                     config::TConfirmation::SessionsFound, config::TConfirmation::BurnData}) {
    // Confirm puts its question to the given asker, so no real dialog opens.
    localization::Confirm(settings, which, recorder);
  }
  EXPECT_EQ(recorder.safe, (std::vector<bool>{true, true, true, false}));
}

TEST(FormShutDown, CountdownCancelAndPowerOff) {
  test::TestApp();
  struct TCase {
    int ticks;
    bool cancel;  // press Cancel after the ticks
    int powerOffs;
  };
  // Seven ticks then Cancel leave 3 seconds and no power-off. Ten or twelve ticks power off
  // exactly once, and zero ticks with the shut-down button power off at once.
  const TCase cases[] = {{7, true, 0}, {10, false, 1}, {12, false, 1}, {0, false, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ticks);
    TRecordingPowerOff recorder;
    auto* form = new ui::TFormShutDown(recorder);
    // QPointer turns null when the form is deleted, which stops the tick loop and guards the
    // checks below.
    QPointer<ui::TFormShutDown> alive(form);
    QSignalSpy closeMain(form, &ui::TFormShutDown::CloseMainWindow);
    QSignalSpy showMain(form, &ui::TFormShutDown::ShowMainWindow);
    form->show();
    EXPECT_TRUE(form->TimerActive());
    // The countdown starts at 10 and each Tick takes one off, so seven ticks leave 3.
    EXPECT_EQ(form->findChild<QLabel*>("LabelSeconds")->text(), "10");
    if (c.ticks == 10 && c.powerOffs) test::SaveScreenshot(*form, "shutdown_countdown");
    for (int i = 0; i < c.ticks && alive; ++i) form->Tick();
    if (c.ticks == 7) {
      EXPECT_EQ(form->findChild<QLabel*>("LabelSeconds")->text(), "3");
    }
    if (c.cancel) {
      form->findChild<QToolButton*>("ToolButtonCancel")->click();
      EXPECT_EQ(showMain.count(), 1);
      // Runs deferred deletions now, so the destruction that Cancel queues has happened before
      // alive is checked.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_FALSE(alive) << "a cancelled window is destroyed";
    } else if (c.ticks == 0) {
      form->findChild<QToolButton*>("ToolButtonShutDown")->click();
    }
    EXPECT_EQ(recorder.calls, c.powerOffs);
    EXPECT_EQ(closeMain.count(), c.powerOffs);
    // A form still alive must have stopped its timer, and the test deletes it itself.
    if (alive) {
      EXPECT_FALSE(form->TimerActive());
      delete form;
    }
  }
}

TEST(PowerOff, FencedWhileTheVariableIsSet) {
  test::TestApp();
  // The test runner sets the fence; without it this test refuses to go on.
  ASSERT_TRUE(ui::PowerOffFenced());
  auto power = ui::MakeSystemPowerOff();
  // While fenced, the factory returns something other than the logind implementation, and it
  // refuses to power off.
  EXPECT_EQ(dynamic_cast<ui::TLogindPowerOff*>(power.get()), nullptr);
  EXPECT_FALSE(power->PowerOff());
  // Even the logind layer itself checks the fence before it touches a bus: a
  // connection that was never opened proves nothing was sent.
  ui::TLogindPowerOff logind(QDBusConnection(QStringLiteral("never-connected")));
  EXPECT_FALSE(logind.PowerOff());
  // LastMessage says why PowerOff returned false; here the fence stopped it.
  EXPECT_EQ(logind.LastMessage(), "fenced");
}
