/*
 * Implements ASPI-shaped requests on top of an IScsiHost. Scan probes drive letters C to Z, keeps
 * those the host reports as CD-ROM drives and that answer INQUIRY, and records each one's SCSI
 * address or a made-up one. SendCommand answers requests from that table: adapter and device-type
 * queries come from it, an INQUIRY gets the stored reply, and other SCSI commands open the drive,
 * go through SendPassThrough and close it again. adapterCount_ comes from the highest adapter
 * number. The scan runs once until Reset or SetHost clears it.
 */
#include "device/internal_aspi.h"

#include <algorithm>
#include <cstring>

#include "device/sg_io_request.h"
#include "quillmark/aspi.h"

namespace qmk::device {

// A null host selects the system's host, both here and in SetHost.
TInternalAspi::TInternalAspi(IScsiHost* host) : host_(host ? host : &SystemScsiHost()) {
  for (auto& d : drives_) d = TInternalAspiDrive{};
}

void TInternalAspi::SetHost(IScsiHost* host) {
  // Reset runs before the switch, so handles opened through the old host are closed by that same
  // host.
  Reset();
  host_ = host ? host : &SystemScsiHost();
}

void TInternalAspi::Reset() {
  for (auto& d : drives_) {
    if (d.handle >= 0) host_->Close(d.handle);
    d = TInternalAspiDrive{};
  }
  adapterCount_ = 0;
  scanned_ = false;
}

// Counts adapters as the highest number plus one, not as distinct numbers: drives on adapters 0
// and 2 give 3.
int TInternalAspi::ComputeAdapterCount() const {
  int highest = -1;
  for (const auto& d : drives_) {
    if (d.valid) highest = std::max<int>(highest, d.adapter);
  }
  return highest + 1;
}

int TInternalAspi::Scan() {
  // Later calls return 0, not the count found earlier.
  if (scanned_) return 0;
  scanned_ = true;
  for (auto& d : drives_) d = TInternalAspiDrive{};
  int found = 0;
  int counter = 0;
  // C to Z is 24 letters, so at most 24 of the 25 slots are ever filled.
  for (char letter = 'C'; letter <= 'Z' && found < kDriveCount; ++letter) {
    if (host_->GetDriveType(letter) != kDriveCdRom) continue;
    int error = 0;
    // Read-write is tried first; read-only is the fallback for drives that refuse it.
    int fd = host_->Open(letter, TOpenMode::kReadWrite, &error);
    if (fd < 0) fd = host_->Open(letter, TOpenMode::kRead, &error);
    if (fd < 0) continue;
    uint8_t reply[96] = {};
    SRB srb{};
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_BufLen = sizeof reply;
    srb.SRB_BufPointer = reply;
    srb.SRB_SenseLen = 24;
    srb.SRB_CDBLen = 6;
    // Standard INQUIRY with an allocation length of 0x60 = 96 bytes, which matches the reply
    // buffer.
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
    std::memcpy(srb.CDBByte, cdb, sizeof cdb);
    if (SendPassThrough(*host_, fd, srb, kAudioEngineTimeoutSeconds, 24, nullptr) == SS_COMP) {
      TInternalAspiDrive& d = drives_[found++];
      // Only the first 40 of the 96 reply bytes are kept.
      std::memcpy(d.inquiry, reply, sizeof d.inquiry);
      TScsiAddress address;
      if (host_->GetAddress(fd, &address)) {
        d.adapter = address.adapter;
        d.target = address.target;
        d.lun = address.lun;
      } else {
        // A drive without an address gets adapter 0 and a target counted from 0 among such drives
        // only. Its lun is marked so the loop below can move it.
        d.adapter = 0;
        d.target = static_cast<uint8_t>(counter++);
        d.lun = kNoAddressMarker;
      }
      d.letterIndex = static_cast<uint8_t>(letter - 'A');
      d.valid = 1;
      d.handle = -1;
    }
    host_->Close(fd);
  }
  // Marked drives move to the adapter one past the highest counted so far. For example, real
  // drives on adapter 1 give a count of 2, so the marked drives go to adapter 2 with lun 0, and
  // the recount gives 3.
  adapterCount_ = ComputeAdapterCount();
  bool marked = false;
  for (auto& d : drives_) {
    if (d.valid && d.lun == kNoAddressMarker) {
      d.lun = 0;
      d.adapter = static_cast<uint8_t>(adapterCount_);
      marked = true;
    }
  }
  if (marked) adapterCount_ = ComputeAdapterCount();
  return found;
}

uint32_t TInternalAspi::SupportInfo() const {
  // With drives present, the low byte holds the adapter count and the next byte holds 1, so 2
  // adapters give 0x0102. With none, the low byte is 0.
  if (adapterCount_ > 0) return (1u << 8) | static_cast<uint32_t>(adapterCount_);
  return 0xE8u << 8;
}

TInternalAspiDrive* TInternalAspi::FindDrive(uint8_t adapter, uint8_t target, uint8_t lun) {
  for (auto& d : drives_) {
    if (d.valid && d.adapter == adapter && d.target == target && d.lun == lun) return &d;
  }
  return nullptr;
}

uint32_t TInternalAspi::SendCommand(void* request) {
  // A null request gets SS_ERR and nothing is written.
  if (!request) return SS_ERR;
  auto* srb = static_cast<SRB*>(request);
  switch (srb->SRB_Cmd) {
    case SC_HA_INQUIRY: {
      auto* inq = static_cast<SRB_HAInquiry*>(request);
      // HA_Count is filled in even when SRB_HaId names no adapter.
      inq->HA_Count = static_cast<uint8_t>(adapterCount_);
      if (inq->SRB_HaId < adapterCount_) {
        inq->HA_SCSI_ID = 7;
        std::memcpy(inq->HA_ManagerId, kManagerId, 16);
        std::memset(inq->HA_Identifier, 0, sizeof inq->HA_Identifier);
        std::memcpy(inq->HA_Identifier, "SPTI ", 5);
        // The identifier ends with the last digit of the adapter id, so adapter 12 reads "SPTI 2".
        inq->HA_Identifier[5] = static_cast<uint8_t>('0' + inq->SRB_HaId % 10);
        std::memset(inq->HA_Unique, 0, sizeof inq->HA_Unique);
        inq->HA_Unique[0] = 7;
        inq->HA_Unique[3] = 8;
        inq->HA_Unique[6] = 255;
        inq->SRB_Status = SS_COMP;
      } else {
        inq->SRB_Status = SS_INVALID_HA;
      }
      return inq->SRB_Status;
    }
    case SC_GET_DEV_TYPE: {
      auto* dev = static_cast<SRB_GDEVBlock*>(request);
      if (FindDrive(dev->SRB_HaId, dev->SRB_Target, dev->SRB_Lun)) {
        dev->SRB_Status = SS_COMP;
        dev->SRB_DeviceType = kDriveCdRom;
      } else {
        dev->SRB_Status = SS_NO_DEVICE;
        dev->SRB_DeviceType = 31;
      }
      return dev->SRB_Status;
    }
    case SC_EXEC_SCSI_CMD: {
      TInternalAspiDrive* d = FindDrive(srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
      if (!d) {
        srb->SRB_Status = SS_NO_DEVICE;
        return srb->SRB_Status;
      }
      // INQUIRY never reaches the drive; it returns the stored copy, at most 36 bytes and never
      // more than SRB_BufLen.
      if (srb->CDBByte[0] == 0x12) {
        if (srb->SRB_HaId >= adapterCount_) {
          srb->SRB_Status = SS_INVALID_HA;
        } else {
          srb->SRB_Status = SS_COMP;
          if (srb->SRB_BufPointer) {
            std::memcpy(srb->SRB_BufPointer, d->inquiry, std::min<uint32_t>(36, srb->SRB_BufLen));
          }
        }
        return srb->SRB_Status;
      }
      // The drive is opened for each command (read-write, else read-only) and closed right after
      // it, so no handle stays open between requests.
      if (d->handle < 0) {
        const char letter = static_cast<char>('A' + d->letterIndex);
        int error = 0;
        d->handle = host_->Open(letter, TOpenMode::kReadWrite, &error);
        if (d->handle < 0) d->handle = host_->Open(letter, TOpenMode::kRead, &error);
      }
      if (d->handle < 0) {
        srb->SRB_Status = SS_ERR;
        return srb->SRB_Status;
      }
      // The result is the SRB_Status that SendPassThrough leaves in the request; its own return
      // value is not used.
      SendPassThrough(*host_, d->handle, *srb, kAudioEngineTimeoutSeconds, srb->SRB_SenseLen,
                      nullptr);
      host_->Close(d->handle);
      d->handle = -1;
      return srb->SRB_Status;
    }
    case SC_GET_DISK_INFO:
      srb->SRB_Status = SS_PENDING;
      return SS_ERR;
    default:
      srb->SRB_Status = SS_ERR;
      return SS_ERR;
  }
}

// Built on first use with the system host. The function-local static makes construction happen
// only once, while later use still needs the one-thread-at-a-time rule.
TInternalAspi& InternalAspi() {
  static TInternalAspi instance;
  return instance;
}

uint32_t InternalGetASPI32SupportInfo() {
  return InternalAspi().SupportInfo();
}
uint32_t InternalSendASPI32Command(void* request) {
  return InternalAspi().SendCommand(request);
}

}  // namespace qmk::device
