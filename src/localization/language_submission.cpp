/*
 * Checks and sends a translation submission. The window's fields are checked in a fixed order and
 * formatted into a mail body with CR LF line ends. The body and the language file, as an
 * attachment, are handed to the mail client as an argument vector, and the client is started in
 * the background.
 */
#include "localization/language_submission.h"

#include "config/config_table.h"
#include "localization/language_folder.h"
#include "localization/language_tables.h"
#include "localization/program_launch.h"
#include "localization/text_escapes.h"

namespace qmk::localization {

namespace {

const char* Authorized(bool yes) {
  return yes ? " AUTHORIZED" : " NOT AUTHORIZED";
}

}  // namespace

// The normalized name is stored even when false is returned.
bool TakeLanguageToSubmit(std::string_view selectedEntry, std::string& languageName) {
  languageName = NormalizeLanguageName(selectedEntry);
  return languageName != kEnglishLanguageName;
}

TSubmissionProblem CheckSubmission(const TLanguageSubmission& submission) {
  if (TrimBlanks(submission.languageName).empty()) return TSubmissionProblem::kNoLanguageName;
  const std::string& eMail = submission.eMail;
  // Only the presence of the two characters is checked, anywhere in the text; for example "a@b."
  // passes.
  if (eMail.find('@') == std::string::npos || eMail.find('.') == std::string::npos) {
    return TSubmissionProblem::kInvalidEMail;
  }
  if (TrimBlanks(submission.name).empty()) return TSubmissionProblem::kInvalidName;
  return TSubmissionProblem::kNone;
}

const char* SubmissionProblemKey(TSubmissionProblem problem) {
  switch (problem) {
    case TSubmissionProblem::kNoLanguageName:
      return "30";
    case TSubmissionProblem::kInvalidEMail:
      return "95";
    case TSubmissionProblem::kInvalidName:
      return "94";
    case TSubmissionProblem::kNone:
      break;
  }
  // kNone yields the empty key.
  return "";
}

std::string ComposeSubmissionBody(const TLanguageSubmission& s) {
  const std::string crlf = "\r\n";
  std::string body;
  body += "Language Name = " + s.languageName + crlf + crlf;
  body += "Language Note = " + s.note + crlf + crlf;
  body += "Name = " + s.name + crlf;
  // Authorized supplies the leading blank, giving for example "Name AUTHORIZED".
  body += std::string("Name") + Authorized(s.authorizeName) + crlf + crlf;
  body += "EMail = " + s.eMail + crlf;
  body += std::string("EMail") + Authorized(s.authorizeEMail) + crlf + crlf;
  body += "WEB = " + s.web + crlf;
  body += std::string("WEB") + Authorized(s.authorizeWeb) + crlf + crlf;
  body += std::string(kCoordinatorMessageLabel) + " = " + s.message + crlf + crlf;
  return body;
}

std::vector<std::string> MailClientArguments(const std::string& body,
                                             const std::string& attachmentPath) {
  // The whole body travels as a single argument, line ends included.
  return {kMailClientProgram, "--subject",    kSubmissionSubject, "--body", body,
          "--attach",         attachmentPath, kTranslationAddress};
}

bool SendLanguageSubmission(const std::string& languagesFolder,
                            const TLanguageSubmission& submission,
                            std::function<void(int exitStatus)> onExit) {
  // Trimmed and upper-cased as TakeLanguageToSubmit does, so the file is found in any spelling.
  const std::string file =
      FindLanguageFile(languagesFolder, config::UpperAscii(TrimBlanks(submission.languageName)));
  if (file.empty()) return false;
  return StartProgram(MailClientArguments(ComposeSubmissionBody(submission), file),
                      std::move(onExit));
}

}  // namespace qmk::localization
