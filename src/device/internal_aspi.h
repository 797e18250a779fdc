// The audio engine's internal ASPI layer ("KWASPI32"): an ASPI look-alike on
// top of the pass-through transport, so the audio engine always speaks
// ASPI-shaped requests. Process-wide, unprotected; one thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "device/scsi_host.h"

namespace qmk::device {

#pragma pack(push, 1)
struct TInternalAspiDrive {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t letterIndex = 0;  // 2 = C
  uint8_t valid = 0;
  int32_t handle = -1;
  uint8_t inquiry[40] = {};
};
#pragma pack(pop)

class TInternalAspi {
 public:
  static constexpr int kDriveCount = 25;
  // The text of the host adapter inquiry's manager identifier (16 characters).
  static constexpr const char* kManagerId = "QUILLMARK SPTI  ";
  static constexpr uint8_t kNoAddressMarker = 250;

  explicit TInternalAspi(IScsiHost* host = nullptr);

  // Finds the drives once; later calls return 0 until Reset.
  int Scan();
  // Closes handles and clears the table; the next Scan runs again.
  void Reset();
  uint32_t SupportInfo() const;
  uint32_t SendCommand(void* request);

  int AdapterCount() const { return adapterCount_; }
  const TInternalAspiDrive& Drive(int i) const { return drives_[i]; }
  void SetHost(IScsiHost* host);

 private:
  TInternalAspiDrive* FindDrive(uint8_t adapter, uint8_t target, uint8_t lun);
  int ComputeAdapterCount() const;

  IScsiHost* host_;
  std::array<TInternalAspiDrive, kDriveCount> drives_{};
  int adapterCount_ = 0;
  bool scanned_ = false;
};

// The process-wide instance and its entries with the ASPI signatures.
TInternalAspi& InternalAspi();
uint32_t InternalGetASPI32SupportInfo();
uint32_t InternalSendASPI32Command(void* request);

}  // namespace qmk::device
