// One policy for what a job does with a drive's answer: go on, send again
// after a pause, wait for the drive to become ready, or give up with a text.
// Every retry and wait loop of both engines asks it, so each loop is bounded
// by a deadline and stops within a fraction of a second after an abort.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace qmk::device {

// Everything a finished request tells about its outcome.
struct TDriveAnswer {
  uint8_t srbStatus = 0;     // 1 done, 4 error, ...
  uint8_t hostStatus = 0;    // adapter or driver fault, 0 when none
  uint8_t targetStatus = 0;  // SCSI status byte (2 check condition, 8 busy)
  int systemError = 0;       // errno of a refused pass-through, 0 when none
  uint8_t senseKey = 0, asc = 0, ascq = 0;
  bool senseValid = false;

  // From an SRB-style outcome and fixed-format sense bytes (at least 14).
  static TDriveAnswer From(uint8_t srbStatus, uint8_t hostStatus, uint8_t targetStatus,
                           int systemError, const uint8_t* sense);
};

enum class TAnswerAction : uint8_t {
  kGoOn,       // done, or a recovered error
  kRetry,      // busy, unit attention, aborted command: pause and send again
  kWaitReady,  // becoming ready, format or close in progress: poll until ready
  kFail,       // give up now
};

struct TAnswerDecision {
  TAnswerAction action = TAnswerAction::kFail;
  std::string text;  // why it failed (for kFail), or what is waited for
};

// The table's verdict on one answer.
TAnswerDecision DecideAnswer(const TDriveAnswer& answer);

// The text for a failed answer: the transport's cause, or the sense texts.
std::string AnswerText(const TDriveAnswer& answer);

// Limits of one retry loop. Pauses are slept in short slices so an abort is
// seen at once.
struct TRetryLimits {
  int retryPauseMs = 100;         // after busy and unit attention
  int readyPollMs = 1000;         // between polls while the drive gets ready
  int busyDeadlineMs = 120000;    // a drive that stays busy this long fails
  int readyDeadlineMs = 1800000;  // closing, formatting and blanking may take long
};

// The text of a drive that stayed busy past its deadline.
constexpr const char* kDriveStaysBusyText = "The drive stays busy and does not take the command";
constexpr const char* kDriveNotReadyText = "The drive did not become ready in time";
constexpr const char* kAbortedText = "Aborted by user";

// One loop of sends to a drive: after each answer that was not a success,
// Again() decides by the table, pauses as the answer asks and tells whether
// to send once more. It returns false when the answer is a failure, when the
// deadline passed or when `abort` was raised; Text() then says why.
class TDriveRetry {
 public:
  TDriveRetry(const TRetryLimits& limits, const std::atomic<bool>* abort);

  bool Again(const TDriveAnswer& answer);
  // Pauses once without an answer (a poll that found the drive still busy).
  bool Pause(int ms);

  bool Aborted() const { return aborted_; }
  bool TimedOut() const { return timedOut_; }
  const std::string& Text() const { return text_; }
  const TAnswerDecision& LastDecision() const { return decision_; }

 private:
  using TClock = std::chrono::steady_clock;

  TRetryLimits limits_;
  const std::atomic<bool>* abort_;
  TClock::time_point start_;
  bool aborted_ = false, timedOut_ = false;
  std::string text_;
  TAnswerDecision decision_;
};

}  // namespace qmk::device
