// The drives of both burning engines, set up once and kept in step: the
// transport order, the drive chosen by letter, the disc-ready check, eject
// and load, the speed list and the disc's state. A front end keeps one
// session for its whole run; jobs borrow it while they hold its claim.
//
// Every call may talk to a drive and so may block for seconds: call it from
// a worker, never from a window's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"

namespace qmk::device {
class TDriveClaim;
}

namespace qmk::jobs {

struct TDriveEngines;  // the engines behind the session (jobs only)

// A time-stamped log line.
using TLogSink = std::function<void(const std::string& text)>;

// Which transport and drive to use.
struct TDriveRequest {
  std::string aspiLibrary;   // empty: the bundled virtual recorder library beside the program
  int transportOrder = -1;   // -1: from "1.41"; 0 internal first; 1 external first
  std::string driveLetter;   // empty: the stored drive ("1.44"), else the first writer
  std::string logFile;       // the data engine's command log; empty for none
};

struct TDriveInfo {
  int index = 0;
  char letter = '?';
  std::string displayName;  // the description with its second character replaced by ":"
  std::string description;  // as the drive table holds it, trailing blanks removed
  bool writer = false;
};

struct TDiscState {
  bool ready = false;
  uint8_t mediumType = 0;  // the data engine's medium code
  std::string mediumName;  // "DVD + R", ...
  bool erasable = false;
  bool writable = false;
  uint32_t freeBlocks = 0;      // 2048-byte sectors
  uint32_t capacityBlocks = 0;  // 2048-byte sectors
  int sessions = 0;
  bool unfinishedSession = false;  // the last session was left open by a burn that did not finish
  uint32_t maxWriteKBs = 0;
  uint32_t maxReadKBs = 0;
};

struct TSpeedEntry {
  std::string text;  // "Max" or "16 X (22,160 KB/s)"
  int factor = 0;    // 0 = maximum
};

struct TSpeedList {
  std::vector<TSpeedEntry> entries;
  int selected = 0;   // index of the chosen factor's entry
  bool built = false; // false when no disc was ready (only "Max" listed)
};

// Speed of 1X in KB/s for a medium code of the data engine.
double OneXSpeed(uint8_t mediumType);
// The speed factor a drive's KB/s stands for, rounded.
int SpeedFactor(uint32_t kbs, uint8_t mediumType);

class TDriveSession {
 public:
  TDriveSession();
  ~TDriveSession();
  TDriveSession(const TDriveSession&) = delete;
  TDriveSession& operator=(const TDriveSession&) = delete;

  // Sets up both engines' transports in the configured order, fills the
  // drive list and selects the requested drive (the stored one, else the
  // first writer). Logs "Internal ASPI for DATA" and friends, and 11.69 with
  // a help link when there is no writer (through `helpLink`). False when no
  // drive could be selected.
  bool Setup(const config::TSettings& settings, const TDriveRequest& request, const TLogSink& log,
             const std::function<void(const std::string& keyword)>& helpLink = {});
  // Why Setup failed ("no drive found", "drive X: not found", ...).
  const std::string& SetupError() const;
  // After a Setup that found drives: a drive of the system that could not be
  // opened, with what to do about it; empty when none was refused.
  const std::string& AccessProblem() const;

  std::vector<TDriveInfo> Drives() const;
  int SelectedIndex() const;
  // Selects drive `index` in both engines; false (nothing changed) when it
  // is not a writer or does not exist.
  bool SelectDrive(int index);
  std::string DisplayName() const;
  char Letter() const;
  bool HasDrive() const;

  // Two TEST UNIT READY, then the drive's maximum write speed must be known;
  // a drive that is still becoming ready is waited for (bounded), a drive
  // without a disc gets its tray loaded once. `abort` set ends the wait at
  // once ("Aborted by user").
  bool DiscReady(const std::atomic<bool>* abort = nullptr);
  // Why the last DiscReady failed when it was not a missing disc ("the
  // drive stays busy ..."); empty when no disc came.
  const std::string& NotReadyReason() const;
  bool Eject();     // SYNCHRONIZE CACHE (immediate), then eject
  bool LoadTray();
  TDiscState QueryDisc();
  // The write speeds the drive accepts for the inserted disc, tried from the
  // maximum down; `chosenFactor` selects its entry. `log` gets 11.74 and,
  // without a disc, 11.73.
  TSpeedList BuildSpeedList(int chosenFactor, const TLogSink& log);

  // One job at a time: a claim is held for a job's whole run.
  class TClaim {
   public:
    ~TClaim();
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;

   private:
    friend class TDriveSession;
    explicit TClaim(TDriveSession& session);
    TDriveSession& session_;
    std::unique_ptr<device::TDriveClaim> processClaim_;  // the drive across processes
  };
  // Null when another job, in this process or another, holds the drive
  // (*reason then starts with "drive in use").
  std::unique_ptr<TClaim> TryClaim(std::string* reason = nullptr);
  bool Busy() const;

  // The engines, for the jobs.
  TDriveEngines& Engines();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace qmk::jobs
