/*
 * Implements the two ASPI entry points over one process-wide scripted state: registered devices,
 * replies keyed by opcode and CDB selector, and a record of every command sent. SendASPI32Command
 * handles host-adapter inquiry, disk info and SCSI execution. SCSI execution goes through Execute,
 * which records the command, finds the device and the reply, copies reply data and sense into the
 * SRB, and sets its status. The FakeAspi_ functions reset, script and inspect that state. A
 * process started with QMK_FAKE_ASPI_SCRIPT set gets a ready-made device on first use.
 */
#include "fake_aspi.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillmark/aspi.h"

namespace {

// driveNumber is what get-disk-info reports; a negative value makes that request fail.
struct TDevice {
  uint8_t adapter, target, lun;
  std::vector<uint8_t> inquiry;
  int driveNumber;
};

// A reply matches on opcode plus selector, and a negative selector matches any selector of that
// opcode. A key of 0 means no sense data is written.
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

void LoadEnvironmentScript(TState& s);

// Created once on first use, with the environment script loaded before any caller sees it.
// Function-local static initialisation runs this only once, even across threads, and the state is
// never deleted.
TState& State() {
  static TState* state = [] {
    auto* created = new TState;
    LoadEnvironmentScript(*created);
    return created;
  }();
  return *state;
}

// QMK_FAKE_ASPI_SCRIPT=cd-r-blank: one writer (0:1:0, drive V:) holding a
// blank CD-R, for tests that run the command-line tool in its own process.
void LoadEnvironmentScript(TState& s) {
  const char* script = std::getenv("QMK_FAKE_ASPI_SCRIPT");
  if (!script || std::string(script) != "cd-r-blank") return;
  // A 36-byte INQUIRY reply padded with spaces. Byte 4 is 31, the count of bytes that follow it,
  // and the 28-byte memcpy fills bytes 8 to 35.
  std::vector<uint8_t> inquiry(36, ' ');
  inquiry[0] = 5;
  inquiry[4] = 31;
  std::memcpy(inquiry.data() + 8, "QUILL   VIRTUAL WRITER  1.00", 28);
  // 'V' - 'A' is 21, which get-disk-info reports for this device.
  s.devices.push_back(TDevice{0, 1, 0, inquiry, 'V' - 'A'});
  // An 8-byte header plus a 28-byte page; byte 9 holds 26, the page length after its own two
  // bytes.
  std::vector<uint8_t> caps(8 + 28, 0);
  caps[8] = 0x2A;
  caps[9] = 26;
  caps[10] = 0x03;  // CD-R, CD-RW read
  caps[11] = 0x03;  // CD-R, CD-RW write
  // Each page code is shifted into the top byte, so the selector equals CDB byte 2 with bytes 3 to
  // 5 zero.
  for (int page : {0xAA, 0x2A})
    s.replies.push_back(TReply{0x5A, int64_t{page} << 24, caps, 1, 0, 0, 0, 0});
  // Same layout: a 0x34-byte page whose length byte is 0x32 = 0x34 - 2.
  std::vector<uint8_t> writeParameters(8 + 0x34, 0);
  writeParameters[8] = 0x05;
  writeParameters[9] = 0x32;
  s.replies.push_back(TReply{0x5A, int64_t{0x05} << 24, writeParameters, 1, 0, 0, 0, 0});
  s.replies.push_back(TReply{0x5A, int64_t{0xB0} << 24, {}, 4, 2, 5, 0x24, 0});
  std::vector<uint8_t> profile(16, 0);
  profile[7] = 0x09;
  // With selector 0 this opcode gets the profile. Any other selector falls to the -1 error reply
  // below, because an exact match wins over a wildcard.
  s.replies.push_back(TReply{0x46, 0, profile, 1, 0, 0, 0, 0});
  s.replies.push_back(TReply{0x46, -1, {}, 4, 2, 5, 0x24, 0});
  std::vector<uint8_t> disc(34, 0);
  disc[1] = 32;
  disc[4] = 1;
  disc[5] = disc[6] = 1;
  s.replies.push_back(TReply{0x51, -1, disc, 1, 0, 0, 0, 0});
  std::vector<uint8_t> track(38, 0);
  const uint8_t size[4] = {0x00, 0x05, 0x7D, 0xA7};  // 359847 blocks
  std::memcpy(track.data() + 16, size, 4);
  std::memcpy(track.data() + 24, size, 4);
  s.replies.push_back(TReply{0x52, -1, track, 1, 0, 0, 0, 0});
}

// Reads CDB bytes 2 to 5 as a big-endian number; bytes 2A 00 00 00 give 0x2A000000.
uint32_t Selector(const uint8_t* cdb) {
  return (uint32_t{cdb[2]} << 24) | (uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5];
}

void Execute(SRB* srb) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Each command is recorded before any device check, so commands to an unknown address are
  // counted too.
  TCommand c{};
  std::memcpy(c.cdb, srb->CDBByte, 16);
  c.flags = srb->SRB_Flags;
  c.cdbLength = srb->SRB_CDBLen;
  c.dataLength = srb->SRB_BufLen;
  // Outgoing data is copied here; inbound transfers record only their length.
  if ((srb->SRB_Flags & SRB_DIR_OUT) && srb->SRB_BufPointer) {
    const auto* p = static_cast<const uint8_t*>(srb->SRB_BufPointer);
    c.dataOut.assign(p, p + srb->SRB_BufLen);
  }
  s.commands.push_back(std::move(c));

  const TDevice* device = nullptr;
  // There is no break, so if two devices share an address the last one added wins.
  for (const auto& d : s.devices) {
    if (d.adapter == srb->SRB_HaId && d.target == srb->SRB_Target && d.lun == srb->SRB_Lun)
      device = &d;
  }
  if (!device) {
    srb->SRB_Status = SS_NO_DEVICE;
    return;
  }
  const uint8_t opcode = srb->CDBByte[0];
  const TReply* reply = nullptr;
  // The first reply with the exact selector ends the search. Otherwise the first wildcard reply is
  // kept, and an exact match found later still replaces it.
  for (const auto& r : s.replies) {
    if (r.opcode != opcode) continue;
    if (r.selector == static_cast<int64_t>(Selector(srb->CDBByte))) {
      reply = &r;
      break;
    }
    if (r.selector < 0 && !reply) reply = &r;
  }
  const std::vector<uint8_t>* data = reply ? &reply->data : nullptr;
  // Without a scripted reply, INQUIRY falls back to the device's own data; other opcodes get no
  // data and SS_COMP.
  if (!reply && opcode == 0x12) data = &device->inquiry;
  if (data && srb->SRB_BufPointer && (srb->SRB_Flags & SRB_DIR_IN)) {
    // Copies only for inbound transfers with a buffer, and at most SRB_BufLen bytes.
    std::memcpy(srb->SRB_BufPointer, data->data(), std::min<size_t>(data->size(), srb->SRB_BufLen));
  }
  srb->SRB_TargStat = reply ? reply->targetStatus : 0;
  srb->SRB_Status = reply ? reply->status : SS_COMP;
  // Sense is written only when a scripted reply has a nonzero key, and never beyond SRB_SenseLen
  // or 32 bytes. Otherwise SenseArea keeps whatever the caller put there.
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

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
  return State().supportInfo;
}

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
      // In pending mode the call returns at once, and a detached thread executes the command 2 ms
      // later, then adds 1 to the SRB's eventfd to end the caller's wait. The SRB must therefore
      // stay alive until that signal.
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

// Restores the defaults and clears everything, including replies loaded from QMK_FAKE_ASPI_SCRIPT,
// which is not read again.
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

void FakeAspi_SetSupportInfo(uint32_t value) {
  State().supportInfo = value;
}
void FakeAspi_SetAdapterCount(uint8_t count) {
  State().adapterCount = count;
}

void FakeAspi_AddDevice(uint8_t adapter, uint8_t target, uint8_t lun, const uint8_t* inquiry,
                        uint32_t length, int driveNumber) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.push_back(
      TDevice{adapter, target, lun, std::vector<uint8_t>(inquiry, inquiry + length), driveNumber});
}

void FakeAspi_SetPending(int on) {
  State().pending = on != 0;
}

void FakeAspi_SetReply(uint8_t opcode, int64_t selector, const uint8_t* data, uint32_t length,
                       uint8_t status, uint8_t targetStatus, uint8_t senseKey, uint8_t asc,
                       uint8_t ascq) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replacing in place keeps the reply's position, which decides which wildcard reply Execute
  // finds first.
  for (auto& r : s.replies) {
    if (r.opcode == opcode && r.selector == selector) {
      r = TReply{opcode, selector,     std::vector<uint8_t>(data, data + length),
                 status, targetStatus, senseKey,
                 asc,    ascq};
      return;
    }
  }
  s.replies.push_back(TReply{opcode, selector, std::vector<uint8_t>(data, data + length), status,
                             targetStatus, senseKey, asc, ascq});
}

uint32_t FakeAspi_CommandCount(void) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.commands.size());
}

// Returns 0 when index is past the end. Each null output pointer is skipped, and dataOut receives
// at most capacity bytes.
int FakeAspi_GetCommand(uint32_t index, uint8_t* cdb16, uint8_t* flags, uint8_t* cdbLength,
                        uint32_t* dataLength, uint8_t* dataOut, uint32_t capacity) {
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
