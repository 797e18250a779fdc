// TEraseThread blanks a rewritable disc: BLANK for CD-RW and DVD-RW; FORMAT
// UNIT and/or zeros at the start for DVD-RAM, DVD+RW and BD-RE, which have no
// blank operation.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "device/scsi_device.h"
#include "engine/tree/image_builder.h"

namespace qmk::engine {

class TEraseThread {
 public:
  // `done` gets EraseFailed.
  // `limits` bound the waits for the drive to finish formatting or blanking.
  TEraseThread(TImageBuilder& b, TSCSIDevice& device, bool quick, std::function<void(bool)> done,
               device::TRetryLimits limits = {});
  ~TEraseThread();
  void Start();
  void Join();
  void Execute();

 private:
  bool FormatAndWait(const uint8_t* list, bool pollWithTestUnitReady);
  // Waits through the answer policy while the drive works; false when it ran
  // out or the job was aborted.
  bool WaitReady(bool withTestUnitReady);
  // Writes `blocks` blocks of 32 zero sectors from LBA 0; false at the first failure.
  bool WriteZeros(uint32_t blocks);

  TImageBuilder& b_;
  TSCSIDevice& device_;
  bool quick_;
  std::function<void(bool)> done_;
  device::TRetryLimits limits_;
  std::thread thread_;
};

}  // namespace qmk::engine
