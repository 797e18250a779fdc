/*
 * Builds the sg_io_hdr_t for an execute-command SRB and maps the kernel's answer back onto the
 * SRB. SendPassThrough chains BuildSgIoRequest, IScsiHost::SendSgIo and FinishSgIoRequest. The
 * header points into the SRB and into the request's own sense buffer, so the request must live
 * across the ioctl.
 */
#include "device/sg_io_request.h"

#include <algorithm>
#include <cstring>

namespace qmk::device {

namespace {
constexpr unsigned char kHostNoConnect = 0x01;
constexpr unsigned char kHostTimeOut = 0x03;
constexpr unsigned char kHostReset = 0x08;
constexpr unsigned short kDriverSense = 0x08;
constexpr unsigned short kDriverTimeout = 0x06;
}  // namespace

void BuildSgIoRequest(SRB& srb, unsigned timeoutSeconds, TSgIoRequest* request) {
  *request = TSgIoRequest{};
  sg_io_hdr_t& h = request->header;
  h.interface_id = 'S';
  // Both lengths are clamped to the arrays they describe, so an oversized SRB length cannot send
  // the kernel past the CDB or the 32-byte sense buffer.
  h.cmd_len = static_cast<unsigned char>(std::min<unsigned>(srb.SRB_CDBLen, sizeof(srb.CDBByte)));
  h.cmdp = srb.CDBByte;
  h.mx_sb_len =
      static_cast<unsigned char>(std::min<unsigned>(srb.SRB_SenseLen, sizeof(request->sense)));
  h.sbp = request->sense;
  h.dxfer_len = srb.SRB_BufLen;
  h.dxferp = srb.SRB_BufPointer;
  // Reads win over writes when both bits are set, as the direction byte of
  // the pass-through request has always been computed.
  if (srb.SRB_BufLen == 0 || srb.SRB_BufPointer == nullptr) {
    h.dxfer_direction = SG_DXFER_NONE;
    h.dxfer_len = 0;
    h.dxferp = nullptr;
  } else if (srb.SRB_Flags & SRB_DIR_IN) {
    h.dxfer_direction = SG_DXFER_FROM_DEV;
  } else if (srb.SRB_Flags & SRB_DIR_OUT) {
    h.dxfer_direction = SG_DXFER_TO_DEV;
  } else {
    // With no direction bit there is no data phase; length and pointer are cleared so the kernel
    // is handed no buffer.
    h.dxfer_direction = SG_DXFER_NONE;
    h.dxfer_len = 0;
    h.dxferp = nullptr;
  }
  // Seconds to milliseconds: 12000 s becomes 12000000 ms, 120 s becomes 120000 ms.
  h.timeout = timeoutSeconds * 1000u;
}

uint8_t FinishSgIoRequest(int ioctlError, const TSgIoRequest& request, unsigned senseCopyLength,
                          SRB& srb) {
  const sg_io_hdr_t& h = request.header;
  // A driver status with only the sense bit set is not a transport fault, so a check condition
  // shows through h.status.
  const bool transportFault = h.host_status != 0 || (h.driver_status & ~kDriverSense) != 0;
  if (ioctlError == 0 && !transportFault && h.status == 0) {
    srb.SRB_Status = SS_COMP;
    return srb.SRB_Status;
  }
  srb.SRB_Status = SS_ERR;
  // A failed ioctl leaves target status, adapter status and sense area as they were.
  if (ioctlError == 0) {
    srb.SRB_TargStat = h.status;
    // Host faults other than these three leave SRB_HaStat as it was.
    if (h.host_status == kHostTimeOut || (h.driver_status & 0x07) == kDriverTimeout) {
      srb.SRB_HaStat = 0x09;
    } else if (h.host_status == kHostNoConnect) {
      srb.SRB_HaStat = 0x11;
    } else if (h.host_status == kHostReset) {
      srb.SRB_HaStat = 0x0E;
    }
    const unsigned n =
        std::min<unsigned>({senseCopyLength, sizeof(request.sense), sizeof(srb.SenseArea)});
    std::memcpy(srb.SenseArea, request.sense, n);
  }
  return srb.SRB_Status;
}

uint8_t SendPassThrough(IScsiHost& host, int fd, SRB& srb, unsigned timeoutSeconds,
                        unsigned senseCopyLength, int* lastError) {
  TSgIoRequest request;
  BuildSgIoRequest(srb, timeoutSeconds, &request);
  const int error = host.SendSgIo(fd, &request.header);
  if (lastError) *lastError = error;
  return FinishSgIoRequest(error, request, senseCopyLength, srb);
}

}  // namespace qmk::device
