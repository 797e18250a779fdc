/*
 * Tests Confirm, which puts a warning to an IWarningAsker with texts from the language tables and
 * keeps the answer in TSettings keys of section "3". TScriptedAsker returns a preset reply and
 * logs every request, so a test can count how often the user was actually asked. Each reply is a
 * pair: the answer, then whether the check box was ticked.
 */
#include "localization/confirmation.h"

#include <gtest/gtest.h>

#include "localization/language_text.h"

using namespace qmk::localization;
using qmk::config::TConfirmation;

namespace {

// Answers with a scripted reply and remembers what it was asked.
class TScriptedAsker : public IWarningAsker {
 public:
  // Returned unchanged on every call until the test sets a new one.
  TWarningAnswer reply;
  std::vector<TWarningRequest> asked;
  TWarningAnswer ShowWarning(const TWarningRequest& request) override {
    asked.push_back(request);
    return reply;
  }
};

}  // namespace

TEST(Confirmation, AskedWithItsTextsAndCheckBoxState) {
  qmk::config::TSettings settings;
  settings.SetBool("3.25", true);  // initial check-box state of the ISO image question
  TScriptedAsker asker;
  asker.reply = {true, false};
  // The value is split at its first '=' only, so a path that itself contains '=' reaches the
  // message whole.
  EXPECT_TRUE(Confirm(settings, TConfirmation::BurnIsoImage, asker, {"<#file>=/tmp/a=b.iso"}));
  ASSERT_EQ(asker.asked.size(), 1u);
  const TWarningRequest& r = asker.asked[0];
  EXPECT_TRUE(r.initialChecked);
  EXPECT_NE(r.message.find("/tmp/a=b.iso"), std::string::npos);
  EXPECT_EQ(r.yesCaption, GetLanguageText("17", "0"));
  EXPECT_EQ(r.caption, GetLanguageText("17", "20"));
  // A yes with the box unticked leaves 3.24 off and turns 3.26 on.
  EXPECT_FALSE(settings.Bool("3.24"));
  EXPECT_TRUE(settings.Bool("3.26"));
}

TEST(Confirmation, TickedAndYesSkipsFromThenOn) {
  qmk::config::TSettings settings;
  TScriptedAsker asker;
  asker.reply = {true, true};
  EXPECT_TRUE(Confirm(settings, TConfirmation::BurnData, asker));
  EXPECT_TRUE(settings.Bool("3.0"));
  // With 3.0 set, the second call returns true without asking, so the asker still holds one
  // request.
  EXPECT_TRUE(Confirm(settings, TConfirmation::BurnData, asker));
  EXPECT_EQ(asker.asked.size(), 1u);
  // Turning the row on again in the settings shows it again.
  settings.SetBool("3.0", false);
  asker.reply = {false, false};
  EXPECT_FALSE(Confirm(settings, TConfirmation::BurnData, asker));
  EXPECT_EQ(asker.asked.size(), 2u);
  EXPECT_FALSE(settings.Bool("3.2"));
}

TEST(Confirmation, TickedAndNoStopsThisAttemptOnly) {
  qmk::config::TSettings settings;
  TScriptedAsker asker;
  asker.reply = {false, true};
  // The no stops this call; 3.18 is set by the tick and 3.20 stays off.
  EXPECT_FALSE(Confirm(settings, TConfirmation::DeleteAll, asker));
  EXPECT_TRUE(settings.Bool("3.18"));
  EXPECT_FALSE(settings.Bool("3.20"));
  // With 3.18 set, this call returns true without asking, although the earlier answer was no.
  EXPECT_TRUE(Confirm(settings, TConfirmation::DeleteAll, asker));
  EXPECT_EQ(asker.asked.size(), 1u);
  // Other confirmations keep their own keys.
  EXPECT_FALSE(settings.Bool("3.15"));
}
