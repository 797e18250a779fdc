// Where a virtual drive keeps its medium: a sparse data file, a small state
// file and a lock file in the state folder. Every command runs under the
// lock so that several processes can share one drive.
//
// A burn sends tens of thousands of WRITE commands that each move only the
// next writable address. Their state goes to a journal in the mapped lock
// file instead of the state files: a memory copy, seen at once by every
// process that maps the file and kept by the kernel when the process dies.
// The next save to the state files (any other command that changes the
// state, or the first command after the run) empties the journal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vrecorder/drive_state.h"

namespace qmk::vrecorder {

// QMK_VRECORDER_DIR when set, else <program folder>/vrecorder.
std::string DefaultStateFolder();

// Highest drive number the store accepts.
constexpr int kMaxDrives = 8;

class TDriveStore {
 public:
  TDriveStore(std::string folder, int index);
  ~TDriveStore();
  TDriveStore(const TDriveStore&) = delete;
  TDriveStore& operator=(const TDriveStore&) = delete;

  const std::string& Folder() const { return folder_; }
  int Index() const { return index_; }
  // The state lives in two copies written in turn; the newer whole one counts.
  std::string StatePath() const;
  std::string AlternatePath() const;
  std::string DataPath() const;

  // True when the drive's state file exists.
  bool Exists() const;

  // Takes the drive's lock (blocking). Returns false when the folder cannot
  // be used.
  bool Lock(std::string* error);
  void Unlock();

  // Under the lock: reads the state file and parses it when another process
  // (or another store object) changed it since the last load. Unchanged
  // state costs two stat calls: every save bumps a counter shared through
  // the lock file, and the copies' size, times and inode show edits made
  // outside the store (a crash half-way through a save, a repair by hand). `created` is set when the
  // file did not exist and `fresh` was written instead.
  bool Load(TDriveState* state, const TDriveState& fresh, bool createIfMissing, bool* changed,
            std::string* error);
  // Under the lock: writes the state so that a crash never loses both the old
  // and the new state.
  bool Save(const TDriveState& state, std::string* error);
  // Under the lock: records the state in the journal (two slots written in
  // turn, like the state files), or saves it when there is no journal.
  bool Publish(const TDriveState& state, std::string* error);
  // Under the lock: true while the journal holds a state newer than the
  // state files.
  bool JournalLive() const;

  // Sector storage. CD media keep raw 2352-byte slots from LBA -150; DVD and
  // BD media keep 2048-byte slots from LBA 0.
  static size_t SlotSize(const TDisc& disc);
  static int64_t SlotBias(const TDisc& disc);
  bool WriteSlots(const TDisc& disc, int64_t lba, size_t offsetInSlot, const uint8_t* data,
                  size_t bytesPerSlot, size_t count);
  bool ReadSlots(const TDisc& disc, int64_t lba, size_t offsetInSlot, uint8_t* data,
                 size_t bytesPerSlot, size_t count);
  // Drops every recorded byte (blanking, a new medium).
  bool EraseData();

  // True when the last Load found both state copies but neither was whole.
  bool Damaged() const { return damaged_; }
  // Under the lock: forgets both state copies and the recorded data and
  // starts again from `fresh` (a drive whose state cannot be read).
  bool Reset(const TDriveState& fresh, std::string* error);

 private:
  bool OpenData();
  // The save counter shared by every process through the mapped lock file
  // (0 when the file cannot be mapped: then every load reads the copies).
  uint64_t SharedSaves() const;
  void BumpSharedSaves();
  // The framed text of the next state copy ("seq N", the state, a checksum).
  std::string Frame(const TDriveState& state, uint64_t seq) const;
  // The journal slot `slot` as text (empty when unused).
  std::string JournalText(int slot) const;
  void ClearJournal();
  // What the copies look like on disk, to tell an unchanged state cheaply.
  struct TCopiesSeen {
    bool valid = false;
    uint64_t saves = 0;
    int64_t stamp[2][5] = {};  // per copy: exists, size, inode, mtime ns, ctime ns
    bool operator==(const TCopiesSeen& o) const;
  };
  TCopiesSeen LookAtCopies() const;

  std::string folder_;
  int index_;
  int lockFd_ = -1;
  uint8_t* shared_ = nullptr;  // the lock file, mapped: save counter, journal
  TCopiesSeen seen_;                 // the copies as of the last load or save
  int dataFd_ = -1;
  bool haveText_ = false;
  bool damaged_ = false;
  uint64_t lastSeq_ = 0;
  std::string lastText_;  // the state copy as last read or written
};

// Drive numbers whose state file exists in `folder`.
std::vector<int> ListDrives(const std::string& folder);

}  // namespace qmk::vrecorder
