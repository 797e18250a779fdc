/*
 * Claims one drive for one job without waiting, by holding two file descriptors: a flock on a lock
 * file and an exclusive open of the device node. Acquire drops any earlier claim, takes the lock,
 * then opens the node. A failure at either step releases whatever was already taken, so an object
 * holds either the whole claim asked for or nothing. DriveLockPathFor names a lock file for drives
 * that have none of their own. Moves hand both descriptors over and leave -1 in the source, so
 * only one object ever closes them.
 */
#include "device/drive_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace qmk::device {

std::string DriveLockPathFor(const std::string& key) {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = std::string(runtime) + "/quillmark";
  } else {
    std::error_code ec;
    folder = (std::filesystem::temp_directory_path(ec) / ("quillmark-" + std::to_string(getuid()))).string();
  }
  std::string name;
  for (char c : key) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return folder + "/drive-" + name + ".lock";
}

TDriveClaim::TDriveClaim(TDriveClaim&& other) noexcept
    : lockFd_(std::exchange(other.lockFd_, -1)), nodeFd_(std::exchange(other.nodeFd_, -1)) {}

TDriveClaim& TDriveClaim::operator=(TDriveClaim&& other) noexcept {
  if (this != &other) {
    // Releasing first closes the descriptors this object already held instead of overwriting them.
    Release();
    lockFd_ = std::exchange(other.lockFd_, -1);
    nodeFd_ = std::exchange(other.nodeFd_, -1);
  }
  return *this;
}

bool TDriveClaim::Acquire(const TDriveIdentity& identity, std::string* reason) {
  Release();
  // Every failure path goes through here, so a half-made claim (lock taken, node refused) is
  // dropped before returning.
  auto fail = [&](const std::string& text) {
    Release();
    if (reason) *reason = text;
    return false;
  };
  if (!identity.lockPath.empty()) {
    std::error_code ec;
    // Errors here are ignored; a missing folder then shows up as the open failure just below.
    std::filesystem::create_directories(std::filesystem::path(identity.lockPath).parent_path(), ec);
    // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock.
    lockFd_ = ::open(identity.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) return fail("cannot open " + identity.lockPath + ": " + std::strerror(errno));
    int rc;
    // Retries only when interrupted. LOCK_NB makes a lock held elsewhere fail at once with
    // EWOULDBLOCK instead of waiting.
    while ((rc = ::flock(lockFd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      if (errno == EWOULDBLOCK) return fail(std::string(kDriveInUseText) + ": another job is using the drive");
      return fail("cannot lock " + identity.lockPath + ": " + std::strerror(errno));
    }
  }
  // An empty node means a drive without a device node of its own, which is claimed by the lock
  // alone.
  if (!identity.node.empty()) {
    // O_EXCL on a block device is an exclusive claim: a second exclusive
    // opener (another burning program, or a mount) gets EBUSY.
    nodeFd_ = ::open(identity.node.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (nodeFd_ < 0) {
      const int error = errno;
      if (error == EBUSY)
        return fail(std::string(kDriveInUseText) + ": " + identity.node + " is opened exclusively or mounted");
      return fail("cannot open " + identity.node + ": " + std::strerror(error));
    }
  }
  return true;
}

void TDriveClaim::Release() {
  if (nodeFd_ >= 0) ::close(nodeFd_);
  nodeFd_ = -1;
  if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the flock
  lockFd_ = -1;
}

}  // namespace qmk::device
