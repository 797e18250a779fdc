#include "fake_aspi.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "quillmark/aspi.h"

namespace {

struct TDevice {
  uint8_t adapter, target, lun;
  std::vector<uint8_t> inquiry;
  int driveNumber;
};

struct TReply {
  uint8_t opcode;
  int64_t selector;
  std::vector<uint8_t> data;
  uint8_t status, targetStatus, key, asc, ascq;
};

struct TCommand {
  uint8_t cdb[16];
  uint8_t flags, cdbLength;
  uint32_t dataLength;
  std::vector<uint8_t> dataOut;
};

struct TState {
  std::mutex mutex;
  uint32_t supportInfo = 0x0101;
  uint8_t adapterCount = 1;
  bool pending = false;
  std::vector<TDevice> devices;
  std::vector<TReply> replies;
  std::vector<TCommand> commands;
};

TState& State() {
  static TState state;
  return state;
}

uint32_t Selector(const uint8_t* cdb) {
  return (uint32_t{cdb[2]} << 24) | (uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5];
}

void Execute(SRB* srb) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  TCommand c{};
  std::memcpy(c.cdb, srb->CDBByte, 16);
  c.flags = srb->SRB_Flags;
  c.cdbLength = srb->SRB_CDBLen;
  c.dataLength = srb->SRB_BufLen;
  if ((srb->SRB_Flags & SRB_DIR_OUT) && srb->SRB_BufPointer) {
    const auto* p = static_cast<const uint8_t*>(srb->SRB_BufPointer);
    c.dataOut.assign(p, p + srb->SRB_BufLen);
  }
  s.commands.push_back(std::move(c));

  const TDevice* device = nullptr;
  for (const auto& d : s.devices) {
    if (d.adapter == srb->SRB_HaId && d.target == srb->SRB_Target && d.lun == srb->SRB_Lun) device = &d;
  }
  if (!device) {
    srb->SRB_Status = SS_NO_DEVICE;
    return;
  }
  const uint8_t opcode = srb->CDBByte[0];
  const TReply* reply = nullptr;
  for (const auto& r : s.replies) {
    if (r.opcode != opcode) continue;
    if (r.selector == static_cast<int64_t>(Selector(srb->CDBByte))) {
      reply = &r;
      break;
    }
    if (r.selector < 0 && !reply) reply = &r;
  }
  const std::vector<uint8_t>* data = reply ? &reply->data : nullptr;
  if (!reply && opcode == 0x12) data = &device->inquiry;
  if (data && srb->SRB_BufPointer && (srb->SRB_Flags & SRB_DIR_IN)) {
    std::memcpy(srb->SRB_BufPointer, data->data(), std::min<size_t>(data->size(), srb->SRB_BufLen));
  }
  srb->SRB_TargStat = reply ? reply->targetStatus : 0;
  srb->SRB_Status = reply ? reply->status : SS_COMP;
  if (reply && reply->key != 0) {
    uint8_t sense[32] = {};
    sense[0] = 0x70;
    sense[2] = reply->key;
    sense[7] = 10;
    sense[12] = reply->asc;
    sense[13] = reply->ascq;
    std::memcpy(srb->SenseArea, sense, std::min<size_t>(srb->SRB_SenseLen, sizeof sense));
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) { return State().supportInfo; }

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* request) {
  TState& s = State();
  auto* srb = static_cast<SRB*>(request);
  switch (srb->SRB_Cmd) {
    case SC_HA_INQUIRY: {
      auto* inq = static_cast<SRB_HAInquiry*>(request);
      inq->HA_Count = s.adapterCount;
      inq->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    case SC_GET_DISK_INFO: {
      auto* info = static_cast<SRB_GetDiskInfo*>(request);
      for (const auto& d : s.devices) {
        if (d.adapter == info->SRB_HaId && d.target == info->SRB_Target && d.lun == info->SRB_Lun &&
            d.driveNumber >= 0) {
          info->SRB_Int13HDriveInfo = static_cast<uint8_t>(d.driveNumber);
          info->SRB_Status = SS_COMP;
          return SS_COMP;
        }
      }
      info->SRB_Status = SS_ERR;
      return SS_ERR;
    }
    case SC_EXEC_SCSI_CMD:
      if (s.pending) {
        srb->SRB_Status = SS_PENDING;
        std::thread([srb] {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          Execute(srb);
          const int fd = AspiGetEventFd(srb);
          const uint64_t one = 1;
          if (fd >= 0) {
            ssize_t n = write(fd, &one, sizeof one);
            (void)n;
          }
        }).detach();
        return SS_PENDING;
      }
      Execute(srb);
      if (srb->SRB_Status == SS_PENDING) {
        // A scripted "still running" answer: signal at once so the caller's wait ends.
        const int fd = AspiGetEventFd(srb);
        const uint64_t one = 1;
        if (fd >= 0) {
          ssize_t n = write(fd, &one, sizeof one);
          (void)n;
        }
      }
      return srb->SRB_Status;
    default:
      srb->SRB_Status = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
}

void FakeAspi_Reset(void) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.supportInfo = 0x0101;
  s.adapterCount = 1;
  s.pending = false;
  s.devices.clear();
  s.replies.clear();
  s.commands.clear();
}

void FakeAspi_SetSupportInfo(uint32_t value) { State().supportInfo = value; }
void FakeAspi_SetAdapterCount(uint8_t count) { State().adapterCount = count; }

void FakeAspi_AddDevice(uint8_t adapter, uint8_t target, uint8_t lun, const uint8_t* inquiry, uint32_t length,
                        int driveNumber) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.push_back(TDevice{adapter, target, lun, std::vector<uint8_t>(inquiry, inquiry + length), driveNumber});
}

void FakeAspi_SetPending(int on) { State().pending = on != 0; }

void FakeAspi_SetReply(uint8_t opcode, int64_t selector, const uint8_t* data, uint32_t length, uint8_t status,
                       uint8_t targetStatus, uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& r : s.replies) {
    if (r.opcode == opcode && r.selector == selector) {
      r = TReply{opcode, selector, std::vector<uint8_t>(data, data + length), status, targetStatus, senseKey, asc, ascq};
      return;
    }
  }
  s.replies.push_back(
      TReply{opcode, selector, std::vector<uint8_t>(data, data + length), status, targetStatus, senseKey, asc, ascq});
}

uint32_t FakeAspi_CommandCount(void) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.commands.size());
}

int FakeAspi_GetCommand(uint32_t index, uint8_t* cdb16, uint8_t* flags, uint8_t* cdbLength, uint32_t* dataLength,
                        uint8_t* dataOut, uint32_t capacity) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index >= s.commands.size()) return 0;
  const TCommand& c = s.commands[index];
  if (cdb16) std::memcpy(cdb16, c.cdb, 16);
  if (flags) *flags = c.flags;
  if (cdbLength) *cdbLength = c.cdbLength;
  if (dataLength) *dataLength = c.dataLength;
  if (dataOut) std::memcpy(dataOut, c.dataOut.data(), std::min<size_t>(capacity, c.dataOut.size()));
  return 1;
}

}  // extern "C"
