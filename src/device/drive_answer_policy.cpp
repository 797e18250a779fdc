/*
 * Turns a finished drive request into a decision and runs the retry loops that act on it.
 * TDriveAnswer::From gathers the status bytes and, when the sense is in fixed format, the key, ASC
 * and ASCQ. DecideAnswer first settles the cases that need no table (success, a system or bus
 * refusal, busy, no sense) and only then walks kSenseRules top to bottom. AnswerText words a
 * failure either from the transport's cause or by rebuilding a small sense block for
 * SenseDataText. TDriveRetry takes its start time once, so every Again measures its deadline from
 * construction, not from the latest send.
 */
#include "device/drive_answer_policy.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "device/sense_text.h"

namespace qmk::device {

namespace {

// The SRB status of a finished request; DecideAnswer treats only this value as success.
constexpr uint8_t kSsComp = 1;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
// Wildcard for a rule field. It is negative, so it can never equal a byte value from 0 to 255.
constexpr int kAny = -1;

// The fields are int rather than uint8_t so that kAny can sit beside real byte values.
struct TSenseRule {
  int key, asc, ascq;
  TAnswerAction action;
  const char* text;  // null: the sense texts say it
};

// First match wins. Keys: 1 recovered, 2 not ready, 3 medium error,
// 4 hardware error, 5 illegal request, 6 unit attention, 7 data protect,
// 0x0B aborted command.
constexpr TSenseRule kSenseRules[] = {
    {0x01, kAny, kAny, TAnswerAction::kGoOn, nullptr},
    // Not ready: becoming ready, format, long write or close in progress.
    {0x02, 0x04, 0x01, TAnswerAction::kWaitReady, nullptr},
    {0x02, 0x04, 0x04, TAnswerAction::kWaitReady, nullptr},
    {0x02, 0x04, 0x07, TAnswerAction::kWaitReady, nullptr},
    {0x02, 0x04, 0x08, TAnswerAction::kWaitReady, nullptr},
    // Cause not reportable: drives answer it while they finish a session.
    {0x02, 0x04, 0x00, TAnswerAction::kWaitReady, nullptr},
    {0x02, 0x3A, kAny, TAnswerAction::kFail, "No disc in the drive"},
    {0x02, 0x30, kAny, TAnswerAction::kFail, "The drive cannot read this disc"},
    {0x02, kAny, kAny, TAnswerAction::kFail, nullptr},
    {0x06, 0x28, kAny, TAnswerAction::kRetry, nullptr},
    {0x06, 0x29, kAny, TAnswerAction::kRetry, nullptr},
    {0x06, 0x2A, kAny, TAnswerAction::kRetry, nullptr},
    {0x06, 0x2E, kAny, TAnswerAction::kRetry, nullptr},
    {0x06, kAny, kAny, TAnswerAction::kRetry, nullptr},
    {0x0B, kAny, kAny, TAnswerAction::kRetry, nullptr},
    {0x05, 0x21, 0x02, TAnswerAction::kFail, "The drive refused the write address"},
    {0x05, 0x30, 0x05, TAnswerAction::kFail, "Medium is not writable"},
    {0x05, 0x64, kAny, TAnswerAction::kFail, "The drive does not write this track mode"},
    {0x05, 0x72, kAny, TAnswerAction::kFail, "The drive could not close the session"},
    {0x07, 0x27, kAny, TAnswerAction::kFail, "The disc is write protected"},
    {0x03, 0x0C, kAny, TAnswerAction::kFail, nullptr},
    {kAny, kAny, kAny, TAnswerAction::kFail, nullptr},
};

// The byte is promoted to int before the comparison, so rule 0x04 matches ASC 0x04 and kAny
// matches every value.
bool Matches(int rule, uint8_t value) { return rule == kAny || rule == value; }

}  // namespace

TDriveAnswer TDriveAnswer::From(uint8_t srbStatus, uint8_t hostStatus, uint8_t targetStatus,
                                int systemError, const uint8_t* sense) {
  TDriveAnswer a;
  a.srbStatus = srbStatus;
  a.hostStatus = hostStatus;
  a.targetStatus = targetStatus;
  a.systemError = systemError;
  // The mask drops bit 7 and bit 0, so 0x70, 0x71, 0xF0 and 0xF1 all pass. A descriptor-format
  // 0x72 stays 0x72 and leaves senseValid false, and the answer then counts as having no sense.
  // Bytes 2, 12 and 13 are read, so the sense buffer needs at least 14 bytes.
  if (sense && (sense[0] & 0x7E) == 0x70) {
    a.senseValid = true;
    a.senseKey = sense[2] & 0x0F;
    a.asc = sense[12];
    a.ascq = sense[13];
  }
  return a;
}

// Order matters here. A transport cause is reported only when no sense arrived, so sense data
// always wins over errno or host status. Busy and reservation conflict are worded from the status
// byte alone.
std::string AnswerText(const TDriveAnswer& a) {
  if (a.systemError != 0 && !a.senseValid) {
    // A permission refusal gets the extra hint, because a drive opened read-only is refused write
    // commands this way.
    if (a.systemError == EPERM || a.systemError == EACCES)
      return std::string("The system refused the command to the drive: ") +
             std::strerror(a.systemError) + " (the drive may be open for reading only)";
    return std::string("The command could not be sent to the drive: ") +
           std::strerror(a.systemError);
  }
  if (a.hostStatus != 0 && !a.senseValid)
    return "The drive's connection failed (host status " + std::to_string(a.hostStatus) + ")";
  if (a.targetStatus == kStatusBusy) return kDriveStaysBusyText;
  if (a.targetStatus == kStatusReservationConflict) return "The drive is reserved by another user";
  if (!a.senseValid) return "The drive reported an error without sense data";
  // Builds an 18-byte fixed-format block that holds only key, ASC and ASCQ. Byte 7 = 10 is the
  // additional length (8 + 10 = 18 bytes), so SenseDataText reads the same three fields the drive
  // sent.
  uint8_t sense[18] = {0x70, 0, a.senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, a.asc, a.ascq};
  return SenseDataText(sense, sizeof sense);
}

TAnswerDecision DecideAnswer(const TDriveAnswer& a) {
  if (a.srbStatus == kSsComp) return {TAnswerAction::kGoOn, {}};
  // A refusal by the system or the bus carries no sense: sending the same
  // command again gets the same refusal.
  if ((a.systemError != 0 || a.hostStatus != 0) && !a.senseValid)
    return {TAnswerAction::kFail, AnswerText(a)};
  // Busy is retried whether or not sense came with it. The busy text is what the deadline message
  // later tests for.
  if (a.targetStatus == kStatusBusy) return {TAnswerAction::kRetry, kDriveStaysBusyText};
  if (!a.senseValid) {
    // An error status with nothing said: the bus may have dropped the sense;
    // worth a few more tries within the busy deadline.
    return {TAnswerAction::kRetry, AnswerText(a)};
  }
  // Key 0 with ASC 0 means no sense despite the error status, and it is retried like missing
  // sense. Key 0 with a nonzero ASC goes on to the table, where only the last row matches it, so
  // it fails.
  if (a.senseKey == 0 && a.asc == 0) return {TAnswerAction::kRetry, AnswerText(a)};
  // First match wins, so each specific row sits above its key's catch-all. For example, key 2 with
  // ASC 0x3A fails with the no-disc text before row {2, kAny, kAny} is reached. Key 2, ASC 4, ASCQ
  // 2 matches none of the wait rows and fails on that catch-all.
  for (const TSenseRule& rule : kSenseRules) {
    if (Matches(rule.key, a.senseKey) && Matches(rule.asc, a.asc) && Matches(rule.ascq, a.ascq)) {
      std::string text = rule.text ? std::string(rule.text) : AnswerText(a);
      // A table text for a failure keeps the drive's own wording in parentheses, as in "No disc in
      // the drive (sense text)". Rows without a text carry the sense text alone.
      if (rule.text && rule.action == TAnswerAction::kFail) text += " (" + AnswerText(a) + ")";
      return {rule.action, text};
    }
  }
  return {TAnswerAction::kFail, AnswerText(a)};
}

// start_ is taken here once, so both deadlines count from the loop's first send across all
// retries. A null abort pointer means the loop cannot be aborted.
TDriveRetry::TDriveRetry(const TRetryLimits& limits, const std::atomic<bool>* abort)
    : limits_(limits), abort_(abort), start_(TClock::now()) {}

// Sleeps in slices of at most 50 ms and checks the abort flag before each slice, so an abort is
// seen within about 50 ms. It returns false only on an abort. A zero or negative ms returns true
// after a single flag check.
bool TDriveRetry::Pause(int ms) {
  const auto until = TClock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (abort_ && abort_->load()) {
      aborted_ = true;
      text_ = kAbortedText;
      return false;
    }
    const auto now = TClock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<TClock::duration>(until - now, std::chrono::milliseconds(50)));
  }
}

bool TDriveRetry::Again(const TDriveAnswer& answer) {
  // The decision is stored before the abort check, so LastDecision describes this answer even when
  // the loop then stops for an abort.
  decision_ = DecideAnswer(answer);
  // The abort is checked before the deadlines, so an aborted loop reports the abort text rather
  // than a timeout.
  if (abort_ && abort_->load()) {
    aborted_ = true;
    text_ = kAbortedText;
    return false;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start_).count();
  switch (decision_.action) {
    // Success stops the loop without setting text_; the caller tells success apart by
    // LastDecision.
    case TAnswerAction::kGoOn:
      return false;
    case TAnswerAction::kFail:
      text_ = decision_.text;
      return false;
    case TAnswerAction::kRetry:
      // With the default limits, a drive that keeps answering busy gets 100 ms pauses until 120000
      // ms have passed since construction. The next Again then stops with timedOut_ set.
      if (elapsed >= limits_.busyDeadlineMs) {
        timedOut_ = true;
        // The plain busy text is used when busy itself was the cause. Otherwise, for example for a
        // unit attention that kept coming back, the cause is appended in parentheses.
        text_ = answer.targetStatus == kStatusBusy || decision_.text == kDriveStaysBusyText
                    ? std::string(kDriveStaysBusyText)
                    : std::string(kDriveStaysBusyText) + " (" + decision_.text + ")";
        return false;
      }
      return Pause(limits_.retryPauseMs);
    case TAnswerAction::kWaitReady:
      // With the defaults this polls every 1000 ms for up to 1800000 ms (30 minutes), counted from
      // the same start as the busy deadline.
      if (elapsed >= limits_.readyDeadlineMs) {
        timedOut_ = true;
        text_ = std::string(kDriveNotReadyText) + " (" + decision_.text + ")";
        return false;
      }
      return Pause(limits_.readyPollMs);
  }
  return false;
}

}  // namespace qmk::device
