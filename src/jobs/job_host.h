// What a job needs from the person in front of it. The windows and the
// command-line tool are two hosts of the same jobs. Every call comes from the
// job's worker thread; a host that owns a user interface moves the call to
// its own thread and waits for the answer where one is needed.
#pragma once

#include <cstdint>
#include <string>

#include "localization/confirmation.h"

namespace qmk::jobs {

// The kinds of the progress display, numbered as the progress window knows them.
enum class TJobKind : int {
  kErase = 1,
  kDecodeAudio = 2,
  kWriteAudio = 3,
  kWriteData = 4,
  kBurnImage = 5,
  kBuildImage = 6,
  kVerify = 7,
};

// Help links in the log are looked up in one of these groups.
enum class THelpCategory : int { kData = 1, kAudio = 2, kErase = 3, kGeneral = 4 };

// How the progress display opens: its check boxes and their initial states.
struct TProgressOptions {
  bool verifyChecked = false;
  bool verifyEnabled = false;
  bool ejectChecked = false;
  bool ejectEnabled = true;
};

// The check boxes the person may change while the job runs. All off once the
// progress display is closed.
struct TProgressChoices {
  bool verify = false;
  bool eject = false;
  bool shutDown = false;
};

class IJobHost : public localization::IWarningAsker {
 public:
  ~IJobHost() override = default;
  // One log line: plain text (a host that shows HTML escapes it). With a
  // time stamp the host puts "hh:mm:ss - " in front.
  virtual void LogLine(const std::string& text, bool timeStamp = true) = 0;
  // A help link for `keyword` after an error.
  virtual void LogHelpLink(const std::string& keyword, THelpCategory category) = 0;
  // A message box with an OK button (for example "Please insert a Disc!!!").
  virtual void ShowMessage(const std::string& text) = 0;
  // A plain Yes/No question (the overburn question); true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The third status bar panel and the tray tip.
  virtual void SetStatusText(const std::string& text) = 0;
  // Opens (or re-opens for the next stage) the progress display.
  virtual void ProgressOpen(TJobKind kind, const TProgressOptions& options) = 0;
  // What the progress display's check boxes say now.
  virtual TProgressChoices ProgressChoices() = 0;
  // Closes the progress display; reading choices afterwards gives all off.
  virtual void ProgressClose() = 0;
};

}  // namespace qmk::jobs
