// Feeds arbitrary drive replies to the data engine's reply parsers: every
// command after the drive scan takes its SCSI status, reply length and reply
// bytes from the fuzz input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/scsi_device.h"

namespace {

// Fakes a host: letter D is the only CD-ROM, every open gives descriptor 3, and every command
// except INQUIRY takes its reply from the input.
class TFuzzHost final : public qmk::device::IScsiHost {
 public:
  TFuzzHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int GetDriveType(char letter) override { return letter == 'D' ? qmk::device::kDriveCdRom : 1; }
  int Open(char, qmk::device::TOpenMode, int*) override { return 3; }
  bool GetAddress(int, qmk::device::TScsiAddress* address) override {
    *address = {};
    return true;
  }
  int SendSgIo(int, sg_io_hdr_t* h) override {
    auto* reply = static_cast<uint8_t*>(h->dxferp);
    // INQUIRY is answered without using the input, so the scan always finds an optical drive
    // (peripheral type 5, text fields blank).
    if (h->cmdp[0] == 0x12) {  // the scan's INQUIRY: an optical drive
      if (reply && h->dxfer_len >= 36) {
        std::memset(reply, ' ', 36);
        reply[0] = 5;
      }
      h->status = 0;
      return 0;
    }
    // Once fewer than two input bytes remain, every command fails with check condition and no
    // sense data.
    if (at_ + 2 > size_) {
      h->status = 2;
      return 0;
    }
    const uint8_t status = data_[at_++];
    // The length byte counts 4-byte units, capped by the input left and the buffer. For example, a
    // byte of 10 asks for 40 bytes, but only 12 bytes remaining gives 12.
    const size_t length = std::min<size_t>({data_[at_++] * 4u, size_ - at_, h->dxfer_len});
    // Input is consumed even when nothing is copied, as with outgoing transfers.
    if (reply && h->dxfer_direction == SG_DXFER_FROM_DEV) std::memcpy(reply, data_ + at_, length);
    at_ += length;
    // An odd status byte means check condition. The sense area is then filled with that byte,
    // except its first byte, which is 0x70.
    h->status = (status & 1) ? 2 : 0;
    if (h->status && h->sbp && h->mx_sb_len) {
      std::memset(h->sbp, status, h->mx_sb_len);
      h->sbp[0] = 0x70;
    }
    return 0;
  }
  void Close(int) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzHost host(data, size);
  auto device = std::make_unique<qmk::engine::TSCSIDevice>(&host);
  // Nothing else runs unless the scan and the selection of drive 0 succeed.
  if (!device->InitializeDevices(false, nullptr, nullptr) || !device->SelectDevice(0)) return 0;
  device->ReadCapabilities();
  const uint8_t medium = device->GetMediumType();
  device->IsMediumErasable();
  device->GetSessionCount();
  device->GetLastTrackNumber();
  device->IsDiscWritable();
  device->GetFreeBlocks();
  device->GetDiscCapacity();
  device->ReadFormatCapacities();
  device->ReadBufferCapacity();
  device->GetBufferUsed();
  // The medium type parsed from an earlier reply is fed back into the write parameters.
  device->SetWriteParameters(false, false, medium, true);
  device->ReadTrackInformation(1);
  return 0;
}
