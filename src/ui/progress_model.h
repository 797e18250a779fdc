// What the progress window shows, worked out from the job's progress
// snapshot on every tick: texts, bar values, the status text, the tray
// number and whether the job can be stopped. Plain C++, so every case can be
// checked with tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/job_progress.h"
#include "ui/time_estimator.h"

namespace qmk::ui {

// Which rows of the window a job kind shows (progress and time always show).
struct TProgressRows {
  bool abort = true;
  bool shutDown = true;
  bool eject = true;
  bool verify = false;
  bool driveBuffer = false;
  bool softwareBuffer = false;
  bool megabytes = false;
  bool currentItem = false;
  bool speed = false;
  bool operator==(const TProgressRows&) const = default;
};

// The texts that depend only on the job kind.
struct TProgressLayout {
  TProgressRows rows;
  std::string caption;
  std::string abortButton;
  std::string currentItemLabel;
  std::string megabytesLabel;
  std::string speedLabel;
};
TProgressLayout LayoutFor(jobs::TJobKind kind);

// A bar whose position always lies within 0 .. maximum.
struct TBar {
  uint64_t maximum = 100;
  uint64_t position = 0;
  void Set(uint64_t newMaximum, uint64_t newPosition) {
    maximum = newMaximum;
    position = newPosition > newMaximum ? newMaximum : newPosition;
  }
  // Whole percent done; 0 for a bar without a maximum.
  int Percent() const { return maximum ? static_cast<int>(position * 100 / maximum) : 0; }
  bool operator==(const TBar&) const = default;
};

enum class TTrayColour { kNone, kYellow, kWhite, kMaroon, kLime, kBlack };

// The full state of the window's changing controls.
struct TProgressView {
  std::string caption;
  std::string phase;  // LabelProgress
  TBar progress, driveBuffer, softwareBuffer, speed;
  std::string speedValue = "???";    // "706/11080 KB/sec"
  std::string speedCaption = "???";  // "4.0 X "
  std::string megabytes = "???";     // "12.50/700.00 MByte"
  std::string currentItem = "???";
  std::string currentItemHint;
  std::string elapsed;
  std::string remaining;
  std::string status;  // the status bar text; empty leaves it as it is
  int trayNumber = -1;  // -1: the plain application icon
  TTrayColour trayColour = TTrayColour::kNone;
  bool abortPossible = true;
  int tickMs = 333;
};

// The question asked before a job is stopped from the window, and the line
// logged when the answer is Yes.
struct TAbortTexts {
  std::string question;
  std::string logLine;
};
TAbortTexts AbortTextsFor(jobs::TJobKind kind, jobs::TJobPhase phase);

// The erase has no progress of its own: its bar is estimated from the
// whole seconds it has run and the chosen speed, against the time an erase
// of the disc family (told by its 1X speed) takes. Not clamped.
int64_t EraseEstimate(int64_t seconds, uint32_t speedKBs, double oneXKBs, bool quick);

class TProgressModel {
 public:
  using TClock = std::chrono::steady_clock;

  // Resets everything for a new job kind (or the next stage of a job) at `now`.
  void Open(jobs::TJobKind kind, TClock::time_point now);
  // One tick. Returns lines to log (state changes seen once).
  std::vector<std::string> Tick(const jobs::TJobProgress& progress, TClock::time_point now);

  jobs::TJobKind Kind() const { return kind_; }
  const TProgressView& View() const { return view_; }
  // Whether an erase is quick; the erase estimate depends on it.
  void SetQuickErase(bool quick) { quickErase_ = quick; }
  // The ISO image file being burned, shown as the current item.
  void SetImageFile(const std::string& path) { imageFile_ = path; }
  jobs::TJobPhase PreviousPhase() const { return previous_; }

 private:
  void UpdateTimes(TClock::time_point now);
  void SetTray(int percent, TTrayColour colour);
  void SetSpeed(uint32_t kbs, uint32_t maximumKBs, double oneXKBs);

  jobs::TJobKind kind_ = jobs::TJobKind::kWriteData;
  TProgressView view_;
  TTimeEstimator estimator_;
  TClock::time_point jobStart_{};
  jobs::TJobPhase previous_ = jobs::TJobPhase::kIdle;
  bool blink_ = false;
  bool quickErase_ = true;
  std::string imageFile_;
  std::string lastTrackFile_;
  int trackNumber_ = 0;
};

// "#,##0.00" in the locale's separators.
std::string FormatMegabytes(double megabytes);
// The speed factor caption: "0.0 X ".
std::string SpeedFactorCaption(uint32_t kbs, double oneXKBs);
// The last component of a path.
std::string FileNameOf(const std::string& path);

}  // namespace qmk::ui
