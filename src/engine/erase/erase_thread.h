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
  TEraseThread(TImageBuilder& b, TSCSIDevice& device, bool quick, std::function<void(bool)> done,
               int notReadyPollMs = 5000);
  ~TEraseThread();
  void Start();
  void Join();
  void Execute();

 private:
  bool FormatAndWait(const uint8_t* list, bool pollWithTestUnitReady);
  // Writes `blocks` blocks of 32 zero sectors from LBA 0; false at the first failure.
  bool WriteZeros(uint32_t blocks);

  TImageBuilder& b_;
  TSCSIDevice& device_;
  bool quick_;
  std::function<void(bool)> done_;
  int pollMs_;
  std::thread thread_;
};

}  // namespace qmk::engine
