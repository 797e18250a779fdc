// Sending a translation to the maker: the fields of the submission window,
// their checks, the mail body, and the hand-over of mail and language file to
// the user's mail client ("xdg-email", started with an argument vector).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qmk::localization {

// Where translations go.
constexpr const char* kTranslationAddress = "translations@quillmark.example";
constexpr const char* kSubmissionSubject = "QUILLMARK NEW LANGUAGE TRANSLATION";
constexpr const char* kMailClientProgram = "xdg-email";
// The label of the body's last block, addressed to the translation
// coordinator.
constexpr const char* kCoordinatorMessageLabel = "Message to the Quillmark translation coordinator";

struct TLanguageSubmission {
  std::string languageName;
  std::string note;
  std::string name;
  bool authorizeName = true;
  std::string eMail;
  bool authorizeEMail = true;
  std::string web;
  bool authorizeWeb = true;
  std::string message;
};

// The submit button: the selected entry, trimmed and in upper case, into
// `languageName`. False for ENGLISH (show key 3.93 then).
bool TakeLanguageToSubmit(std::string_view selectedEntry, std::string& languageName);

enum class TSubmissionProblem {
  kNone,
  kNoLanguageName,  // key 3.30; the window closes
  kInvalidEMail,    // key 3.95; focus on the e-mail box
  kInvalidName,     // key 3.94; focus on the name box
};

// The checks of Send, in their order: a language name (trimmed), an e-mail
// text holding an at sign and a point anywhere, a name (trimmed).
TSubmissionProblem CheckSubmission(const TLanguageSubmission& submission);

// The key in section "3" of the problem's message; empty for kNone.
const char* SubmissionProblemKey(TSubmissionProblem problem);

// The mail body, lines ended by CR LF; the note and message keep their own
// line ends.
std::string ComposeSubmissionBody(const TLanguageSubmission& submission);

// The mail client's arguments (program first): subject, body, the language
// file attached, to the translation address.
std::vector<std::string> MailClientArguments(const std::string& body,
                                             const std::string& attachmentPath);

// Send: when the language has a file in `languagesFolder`, hands the mail to
// the mail client in the background (`onExit` gets its exit status, -1 when
// it died of a signal). False when there was no file or the client could not
// be started; nothing is shown to the user either way. The caller has run
// CheckSubmission.
bool SendLanguageSubmission(const std::string& languagesFolder,
                            const TLanguageSubmission& submission,
                            std::function<void(int exitStatus)> onExit = {});

}  // namespace qmk::localization
