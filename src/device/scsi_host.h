// The Linux side of the pass-through transport: optical drive nodes, their
// SCSI addresses and the SG_IO ioctl. Both engines reach the system only
// through IScsiHost, so tests can stand in a scripted host.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <string>

namespace qmk::device {

// Drive types as the drive-type query answers them.
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveCdRom = 5;

// How a drive node is opened; tried in this order when an attempt fails.
enum class TOpenMode {
  kReadWrite,  // O_RDWR | O_NONBLOCK
  kRead,       // O_RDONLY | O_NONBLOCK
  kReadPlain,  // O_RDONLY (last resort)
};

struct TScsiAddress {
  uint8_t adapter = 0;  // host number
  uint8_t target = 0;   // SCSI id
  uint8_t lun = 0;
};

class IScsiHost {
 public:
  virtual ~IScsiHost() = default;
  // kDriveCdRom when the letter's drive node exists, else kDriveNoRootDir.
  virtual int GetDriveType(char letter) = 0;
  // A descriptor (>= 0) or -1 with *error set to the errno value.
  virtual int Open(char letter, TOpenMode mode, int* error) = 0;
  virtual bool GetAddress(int fd, TScsiAddress* address) = 0;
  // Runs one SG_IO request; returns 0 or the errno value of a failed ioctl.
  virtual int SendSgIo(int fd, sg_io_hdr_t* header) = 0;
  virtual void Close(int fd) = 0;
};

// The drive node behind a letter: D is /dev/sr0, E /dev/sr1, ... ; empty for
// letters before D.
std::string DriveNodePath(char letter);

// The real system (open(2), ioctl(2) on /dev/srN).
IScsiHost& SystemScsiHost();

}  // namespace qmk::device
