// A data engine device record talking to the scripted ASPI library.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/scsi_device.h"
#include "fake_aspi.h"
#include "fake_scsi_host.h"

namespace qmk::device::testing {

// One command recorded by the fake ASPI library: the CDB trimmed to its length, the flags, the
// requested data length and the bytes sent with it.
struct TRecordedCommand {
  std::vector<uint8_t> cdb;  // CDB length bytes
  uint8_t flags = 0;
  uint32_t dataLength = 0;
  std::vector<uint8_t> dataOut;
};

// Outgoing data is copied into a 4096-byte buffer and trimmed to the recorded length, so
// dataLength can exceed dataOut.size() for longer transfers; a bad index fails the expectation yet
// still returns a record.
inline TRecordedCommand RecordedCommand(uint32_t index) {
  uint8_t cdb[16] = {}, flags = 0, cdbLength = 0;
  uint32_t length = 0;
  std::vector<uint8_t> out(4096);
  EXPECT_TRUE(FakeAspi_GetCommand(index, cdb, &flags, &cdbLength, &length, out.data(),
                                  static_cast<uint32_t>(out.size())));
  out.resize(std::min<size_t>(length, out.size()));
  return TRecordedCommand{std::vector<uint8_t>(cdb, cdb + cdbLength), flags, length, out};
}

// Scripts the reply to an opcode and selector; status defaults to 1 and the sense fields stay
// zero.
inline void Reply(uint8_t opcode, int64_t selector, std::vector<uint8_t> data, uint8_t status = 1) {
  FakeAspi_SetReply(opcode, selector, data.data(), static_cast<uint32_t>(data.size()), status, 0, 0,
                    0, 0);
}
// Scripts a failure with check-condition status and the given sense key, ASC and ASCQ.
inline void Fail(uint8_t opcode, int64_t selector, uint8_t key = 5, uint8_t asc = 0x20,
                 uint8_t ascq = 0) {
  FakeAspi_SetReply(opcode, selector, nullptr, 0, SS_ERR, STATUS_CHKCOND, key, asc, ascq);
}

// Mode sense selector of page `page` (defaults or current values).
inline int64_t ModePage(uint8_t page, bool defaults) {
  // The page goes to the top byte with 0x80 added for defaults, so page 5 with defaults gives 0x85
  // << 24.
  return int64_t{uint8_t(page | (defaults ? 0x80 : 0))} << 24;
}
inline int64_t Feature(uint16_t code) {
  // The feature code takes bits 16 to 31.
  return int64_t{code} << 16;
}

class AspiDeviceTest : public ::testing::Test {
 protected:
  // Each test starts from an empty fake with one optical device at adapter 0, target 1, LUN 0; the
  // last argument is 'V' - 'A', that is 21.
  void SetUp() override {
    FakeAspi_Reset();
    const auto inquiry = OpticalInquiry("QUILL", "VIRTUAL WRITER", "1.00");
    FakeAspi_AddDevice(0, 1, 0, inquiry.data(), static_cast<uint32_t>(inquiry.size()), 'V' - 'A');
    device = std::make_unique<engine::TSCSIDevice>(&host);
  }
  void TearDown() override { FakeAspi_Reset(); }

  // mark is taken after selection, so Sent() lists only commands the test causes afterwards; a
  // failed init returns at once and leaves mark as it was.
  bool InitAndSelect() {
    if (!device->InitializeDevices(true, FAKE_ASPI_PATH, nullptr)) return false;
    const bool selected = device->SelectDevice(0);
    mark = FakeAspi_CommandCount();
    return selected;
  }
  // Commands sent since InitAndSelect (or the last Mark).
  std::vector<TRecordedCommand> Sent() {
    std::vector<TRecordedCommand> list;
    for (uint32_t i = mark; i < FakeAspi_CommandCount(); ++i) list.push_back(RecordedCommand(i));
    return list;
  }
  void Mark() { mark = FakeAspi_CommandCount(); }

  TFakeScsiHost host;  // no drive nodes: letters come from get-disk-info
  // device keeps a pointer to host; members are destroyed in reverse order, so device goes before
  // host.
  std::unique_ptr<engine::TSCSIDevice> device;
  uint32_t mark = 0;
};

}  // namespace qmk::device::testing
