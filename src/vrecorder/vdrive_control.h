// Operations on virtual drives from outside the MMC interface: what
// quillmark-vdrive and tests use to insert, eject, inspect, export and break
// media. Each one takes the drive's lock, so it is safe while a burn runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrecorder/drive_state.h"

namespace qmk::vrecorder {

class TVdriveControl {
 public:
  explicit TVdriveControl(std::string folder) : folder_(std::move(folder)) {}

  // Drive numbers that exist (drive 0 is created with a blank DVD+R on first use).
  std::vector<int> Drives(std::string* error);
  bool Read(int drive, TDriveState* state, std::string* error);
  // One line per drive for `list`, several lines for `status`.
  bool ListText(std::string* text, std::string* error);
  bool StatusText(int drive, std::string* text, std::string* error);

  // Puts a blank medium into the drive (creating the drive when needed);
  // `blocks` > 0 gives a smaller medium for tests. A drive whose state
  // copies are both damaged is reset first (see Notice).
  bool Insert(int drive, TMediaKind kind, int64_t blocks, std::string* error);
  // Puts the drive back into its first state (drive 0: a blank DVD+R, the
  // others empty), whatever its state files hold.
  bool Reset(int drive, std::string* error);
  // What the last command did besides its work (a drive recovered), or empty.
  const std::string& Notice() const { return notice_; }
  // Takes the medium out, whatever the host's lock says; its data is gone.
  bool Eject(int drive, std::string* error);
  // Applies `change` to the drive's faults.
  bool ArmFaults(int drive, const TFaults& faults, std::string* error);
  bool ClearFaults(int drive, std::string* error);

  // Every recorded user block from LBA 0 to the end of the last data track,
  // unwritten blocks as zeros. `sessionStarts` receives each session's
  // first block so that readers can find later sessions.
  bool Export(int drive, const std::string& outPath, std::vector<int64_t>* sessionStarts,
              std::string* error);
  // Each audio track as trackNN.wav (index 1 up to the next track's pregap or
  // the lead-out), and beside them disc.cue and, when the lead-in holds
  // CD-Text, cdtext.bin. `written` receives the paths of the track files.
  bool ExportAudio(int drive, const std::string& outDir, std::vector<std::string>* written,
                   std::string* error);

 private:
  template <typename Fn>
  bool Modify(int drive, bool create, Fn&& change, std::string* error, bool recover = false);

  std::string folder_;
  std::string notice_;
};

// Texts for the state of a disc.
std::string DiscStateName(const TDisc& disc);

}  // namespace qmk::vrecorder
