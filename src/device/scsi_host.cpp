/*
 * Maps drive letters to /dev/srN nodes and implements the host interface over Linux block nodes
 * and SCSI ioctls. A single system host object is created on first use and returned by
 * SystemScsiHost.
 */
#include "device/scsi_host.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qmk::device {

std::string DriveNodePath(char letter) {
  // 'D' maps to /dev/sr0 and 'E' to /dev/sr1; any other letter outside D..Z, including 'C', gives
  // an empty path.
  if (letter < 'D' || letter > 'Z') return {};
  return "/dev/sr" + std::to_string(letter - 'D');
}

namespace {

class TSystemScsiHost final : public IScsiHost {
 public:
  int GetDriveType(char letter) override {
    const std::string path = DriveNodePath(letter);
    struct stat st {};
    // An empty path, a failed stat or a node that is not a block device all report
    // kDriveNoRootDir.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return kDriveNoRootDir;
    return kDriveCdRom;
  }

  int Open(char letter, TOpenMode mode, int* error) override {
    const std::string path = DriveNodePath(letter);
    if (path.empty()) {
      if (error) *error = ENOENT;
      return -1;
    }
    // Read-write and read open non-blocking; only the plain read mode waits.
    int flags = O_RDONLY | O_NONBLOCK;
    if (mode == TOpenMode::kReadWrite) flags = O_RDWR | O_NONBLOCK;
    if (mode == TOpenMode::kReadPlain) flags = O_RDONLY;
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 && error) *error = errno;
    return fd;
  }

  bool GetAddress(int fd, TScsiAddress* address) override {
    struct sg_scsi_id id {};
    // The sg ioctl is tried first because it gives host, id and LUN directly.
    if (ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
      address->adapter = static_cast<uint8_t>(id.host_no);
      address->target = static_cast<uint8_t>(id.scsi_id);
      address->lun = static_cast<uint8_t>(id.lun);
      return true;
    }
    // Block nodes (/dev/srN) answer the older ioctl: id, lun, channel, host
    // packed into one word.
    int idlun[2] = {0, 0};
    if (ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) == 0) {
      address->target = static_cast<uint8_t>(idlun[0] & 0xFF);
      address->lun = static_cast<uint8_t>((idlun[0] >> 8) & 0xFF);
      address->adapter = static_cast<uint8_t>((idlun[0] >> 24) & 0xFF);
      return true;
    }
    return false;
  }

  int SendSgIo(int fd, sg_io_hdr_t* header) override {
    // A failed ioctl that leaves errno at 0 still reports EIO, so failure is never returned as 0.
    if (ioctl(fd, SG_IO, header) != 0) return errno != 0 ? errno : EIO;
    return 0;
  }

  void Close(int fd) override {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

IScsiHost& SystemScsiHost() {
  // A function-local static is built once, on the first call, and shared by every caller.
  static TSystemScsiHost host;
  return host;
}

}  // namespace qmk::device
