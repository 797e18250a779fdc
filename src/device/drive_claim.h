// Exclusive use of one drive by one job, across threads and processes.
//
// A job claims its drive before it sends the first command that changes the
// medium and keeps the claim until it has ended (including an erase that runs
// on after an abort). A second job on the same drive, in this process or in
// another, is refused at once with "drive in use" and never touches the
// medium. The claim holds, for as long as it lives:
//  - an exclusive advisory lock (flock) on the drive's lock file: the one an
//    ASPI library names for its drive (the virtual recorder's per-drive claim
//    file), else one under the user's runtime folder;
//  - for a pass-through drive, an exclusive open (O_EXCL) of /dev/srN, which
//    the kernel refuses to a second exclusive opener of any user.
// The kernel drops both when the process ends, so a crashed job leaves no
// stale claim.
#pragma once

#include <string>

namespace qmk::device {

// What names a drive for claiming.
struct TDriveIdentity {
  std::string lockPath;  // the advisory lock file; empty: none
  std::string node;      // /dev/srN to open exclusively; empty: none
  bool Empty() const { return lockPath.empty() && node.empty(); }
};

constexpr const char* kDriveInUseText = "drive in use";

// The lock file for a drive without one of its own: a file named after `key`
// under $XDG_RUNTIME_DIR/quillmark (or the temporary folder).
std::string DriveLockPathFor(const std::string& key);

class TDriveClaim {
 public:
  TDriveClaim() = default;
  ~TDriveClaim() { Release(); }
  TDriveClaim(const TDriveClaim&) = delete;
  TDriveClaim& operator=(const TDriveClaim&) = delete;
  TDriveClaim(TDriveClaim&& other) noexcept;
  TDriveClaim& operator=(TDriveClaim&& other) noexcept;

  // Claims the drive without waiting. False with *reason set ("drive in use:
  // ..." when someone else holds it, or why the claim could not be made).
  bool Acquire(const TDriveIdentity& identity, std::string* reason);
  void Release();
  bool Held() const { return lockFd_ >= 0 || nodeFd_ >= 0; }

 private:
  int lockFd_ = -1;
  int nodeFd_ = -1;
};

}  // namespace qmk::device
