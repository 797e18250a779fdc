/*
 * Tests the translation submission: the check of the form's fields, the mail body, and the start
 * of a mail client that gets the subject, body, attachment and address as separate arguments.
 * TStubMailClient puts a shell script named xdg-email first on PATH; the script writes each
 * argument followed by a NUL byte to a file and exits with 3. The test can then compare the exact
 * arguments and the exit status without a real mail client. It changes PATH for the whole process
 * until it is destroyed.
 */
#include "localization/language_submission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>

#include "../config/test_folder.h"
#include "config/config_file.h"
#include "localization/language_tables.h"
#include "localization/program_launch.h"

using namespace qmk::localization;

namespace {

// A submission that passes every check; each case below changes only the fields it tests.
TLanguageSubmission Filled() {
  TLanguageSubmission s;
  s.languageName = "DEUTSCH";
  s.note = "Vollständig\r\nfür Version 2";
  s.name = "Erika Mustermann";
  s.eMail = "erika@example.org";
  s.web = "https://example.org/erika";
  s.authorizeEMail = false;
  s.message = "Hallo";
  return s;
}

// Puts a stub "xdg-email" first on PATH for the test's lifetime; the stub
// writes its arguments, each ended by a NUL byte, to a file.
class TStubMailClient {
 public:
  // The script writes to a ".part" file and renames it when done, so Arguments reads either the
  // whole list or no file.
  explicit TStubMailClient(const std::string& folder) : out_(folder + "/arguments") {
    const std::string stub = folder + "/xdg-email";
    std::ofstream(stub)
        << "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$QMK_STUB_OUT.part\"\n"
           "mv \"$QMK_STUB_OUT.part\" \"$QMK_STUB_OUT\"\n"
           "exit 3\n";
    ::chmod(stub.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // If PATH was unset, this fallback is put in front of the stub folder and also restored by the
    // destructor.
    oldPath_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
    ::setenv("QMK_STUB_OUT", out_.c_str(), 1);
  }
  ~TStubMailClient() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("QMK_STUB_OUT");
  }
  // Splits the file at each NUL byte; bytes after the last NUL are dropped, and a file that is not
  // there gives an empty list.
  std::vector<std::string> Arguments() const {
    std::string bytes;
    std::vector<std::string> args;
    if (!qmk::config::ReadWholeFile(out_, bytes)) return args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\0') continue;
      args.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
    return args;
  }

 private:
  std::string out_;
  std::string oldPath_;
};

}  // namespace

TEST(LanguageSubmission, EnglishIsNeverSubmitted) {
  std::string name;
  // Blanks are trimmed and case ignored, so " english " is refused; other names come back trimmed
  // and upper-cased.
  EXPECT_FALSE(TakeLanguageToSubmit(" english ", name));
  EXPECT_TRUE(TakeLanguageToSubmit(" deutsch", name));
  EXPECT_EQ(name, "DEUTSCH");
}

TEST(LanguageSubmission, FieldsAreCheckedInOrder) {
  struct TCase {
    const char* languageName;
    const char* eMail;
    const char* name;
    TSubmissionProblem problem;
  };
  // The language name is checked first: the blank-name case also has a bad e-mail and name but
  // reports kNoLanguageName. An e-mail passes with an '@' and a '.' in any order, as "@." shows,
  // and fails without the dot.
  const TCase cases[] = {
      {"DEUTSCH", "erika@example.org", "Erika", TSubmissionProblem::kNone},
      {"DEUTSCH", "org.example@erika", "Erika", TSubmissionProblem::kNone},  // any order
      {"DEUTSCH", "@.", "Erika", TSubmissionProblem::kNone},
      {"  ", "no e-mail", " ", TSubmissionProblem::kNoLanguageName},
      {"DEUTSCH", "erika.example.org", "Erika", TSubmissionProblem::kInvalidEMail},
      {"DEUTSCH", "erika@example", "Erika", TSubmissionProblem::kInvalidEMail},
      {"DEUTSCH", "", "", TSubmissionProblem::kInvalidEMail},
      {"DEUTSCH", "erika@example.org", " \t ", TSubmissionProblem::kInvalidName},
  };
  for (const auto& c : cases) {
    TLanguageSubmission s = Filled();
    s.languageName = c.languageName;
    s.eMail = c.eMail;
    s.name = c.name;
    EXPECT_EQ(CheckSubmission(s), c.problem) << c.languageName << "|" << c.eMail << "|" << c.name;
  }
  // The folder does not exist, so the error texts come from the built-in English.
  TLanguageTables tables("/nonexistent/", nullptr);
  EXPECT_EQ(tables.GetLanguageText("3", SubmissionProblemKey(TSubmissionProblem::kNoLanguageName)),
            "Error write language name");
  EXPECT_EQ(tables.GetLanguageText("3", SubmissionProblemKey(TSubmissionProblem::kInvalidEMail)),
            "Invalid EMail!!!");
  EXPECT_EQ(tables.GetLanguageText("3", SubmissionProblemKey(TSubmissionProblem::kInvalidName)),
            "Invalid Name!!!");
}

TEST(LanguageSubmission, BodyLinesInTheirOrder) {
  // Every field ends with a blank line. Name, e-mail and web each add a line saying whether they
  // may be published, and CR LF inside the note is kept.
  EXPECT_EQ(ComposeSubmissionBody(Filled()),
            "Language Name = DEUTSCH\r\n\r\n"
            "Language Note = Vollständig\r\nfür Version 2\r\n\r\n"
            "Name = Erika Mustermann\r\nName AUTHORIZED\r\n\r\n"
            "EMail = erika@example.org\r\nEMail NOT AUTHORIZED\r\n\r\n"
            "WEB = https://example.org/erika\r\nWEB AUTHORIZED\r\n\r\n"
            "Message to the Quillmark translation coordinator = Hallo\r\n\r\n");
}

TEST(LanguageSubmission, TheMailClientGetsTheMailAsArguments) {
  qmk::test::TTempFolder home;
  const std::string folder = home.File("languages") + "/";
  ::mkdir(folder.c_str(), 0755);
  TStubMailClient stub(home.Path());

  TLanguageSubmission s = Filled();
  // Text a shell would act on reaches the client untouched.
  s.message = "$(touch " + home.File("pwned") + ") `id` ; 'quoted' \"double\"";
  // Without deutsch.ini nothing is started and the call returns false.
  EXPECT_FALSE(SendLanguageSubmission(folder, s));  // no language file: nothing is sent

  std::ofstream(folder + "deutsch.ini", std::ios::binary) << "[2]\r\n14=Daten brennen\r\n";
  // A shared promise, so the exit callback keeps it alive however late it runs.
  auto exited = std::make_shared<std::promise<int>>();
  ASSERT_TRUE(
      SendLanguageSubmission(folder, s, [exited](int status) { exited->set_value(status); }));
  auto done = exited->get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // 3 is the stub's exit code, handed to the callback.
  EXPECT_EQ(done.get(), 3);

  // The order is subject, body, the attached language file as found on disk, then the address
  // last.
  EXPECT_EQ(stub.Arguments(),
            (std::vector<std::string>{"--subject", "QUILLMARK NEW LANGUAGE TRANSLATION", "--body",
                                      ComposeSubmissionBody(s), "--attach", folder + "deutsch.ini",
                                      kTranslationAddress}));
  EXPECT_NE(stub.Arguments()[3].find("$(touch"), std::string::npos);
  struct stat st {};
  EXPECT_NE(::stat(home.File("pwned").c_str(), &st), 0);
}

TEST(LanguageSubmission, AProgramThatIsNotThereIsNotStarted) {
  // An empty command line and a program not on PATH both return false.
  EXPECT_FALSE(StartProgram({}));
  EXPECT_FALSE(StartProgram({"qmk-no-such-program-here", "--x"}));
}
