// Turns an execute-command SRB into an SG_IO request and the kernel's answer
// back into SRB status, target status and sense bytes. Pure functions apart
// from SendPassThrough, which runs the request through an IScsiHost.
#pragma once

#include <scsi/sg.h>

#include <cstdint>

#include "device/scsi_host.h"
#include "quillmark/aspi.h"

namespace qmk::device {

// Pass-through time-outs in seconds.
constexpr unsigned kDataEngineTimeoutSeconds = 12000;
constexpr unsigned kAudioEngineTimeoutSeconds = 120;

struct TSgIoRequest {
  sg_io_hdr_t header{};
  uint8_t sense[32]{};
};

// Fills `request` for `srb` (CDB, direction, buffer, sense length and
// time-out). The header points into `srb` and into `request->sense`, so both
// must outlive the ioctl.
void BuildSgIoRequest(SRB& srb, unsigned timeoutSeconds, TSgIoRequest* request);

// Writes the outcome into `srb` and returns its status: 1 when the ioctl
// worked, the transport reported no fault and the SCSI status is 0;
// otherwise 4 with the target status and up to `senseCopyLength` sense bytes
// copied back.
uint8_t FinishSgIoRequest(int ioctlError, const TSgIoRequest& request, unsigned senseCopyLength,
                          SRB& srb);

// Build, send on `fd`, finish. `*lastError` receives the ioctl's errno (0 on
// success).
uint8_t SendPassThrough(IScsiHost& host, int fd, SRB& srb, unsigned timeoutSeconds,
                        unsigned senseCopyLength, int* lastError);

}  // namespace qmk::device
