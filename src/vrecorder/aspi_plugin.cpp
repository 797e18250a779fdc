// The virtual recorder as an external ASPI library: one host adapter, one
// target per virtual drive. Every request completes synchronously.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "quillmark/aspi.h"
#include "vrecorder/drive_store.h"
#include "vrecorder/virtual_drive.h"

namespace {

using qmk::vrecorder::TDataDirection;
using qmk::vrecorder::TVirtualDrive;

constexpr uint8_t kAdapterCount = 1;
constexpr uint8_t kAdapterScsiId = 7;
constexpr uint32_t kMaxTransfer = 1024 * 1024;

// Drives by (state folder, target); the folder is read per request so that a
// process may point QMK_VRECORDER_DIR elsewhere between requests.
class TDriveTable {
 public:
  // Rejects out-of-range targets before reading the folder or taking the lock.
  TVirtualDrive* Find(int target) {
    if (target < 0 || target >= qmk::vrecorder::kMaxDrives) return nullptr;
    std::string folder = qmk::vrecorder::DefaultStateFolder();
    std::lock_guard<std::mutex> guard(mutex_);
    auto key = std::make_pair(folder, target);
    auto it = drives_.find(key);
    // A new drive is kept only if available; one that is not is discarded and retried on the next
    // request.
    if (it == drives_.end()) {
      auto drive = std::make_unique<TVirtualDrive>(folder, target);
      if (!drive->Available()) return nullptr;
      it = drives_.emplace(key, std::move(drive)).first;
    } else if (!it->second->Available()) {
      return nullptr;
    }
    return it->second.get();
  }

 private:
  std::mutex mutex_;
  // Entries are only added, never erased, so returned pointers stay valid for the library's
  // lifetime.
  std::map<std::pair<std::string, int>, std::unique_ptr<TVirtualDrive>> drives_;
};

TDriveTable& Drives() {
  static TDriveTable table;
  return table;
}

// Fills a 16-byte field padded with spaces and no terminating zero; longer text is cut at 16
// bytes, a 14-character text gets two trailing spaces.
void PutId(uint8_t* dst, const char* text) {
  std::memset(dst, ' ', 16);
  std::memcpy(dst, text, std::min<size_t>(16, std::strlen(text)));
}

uint32_t HostAdapterInquiry(SRB_HAInquiry* srb) {
  if (srb->SRB_HaId >= kAdapterCount) return srb->SRB_Status = SS_INVALID_HA;
  srb->HA_Count = kAdapterCount;
  srb->HA_SCSI_ID = kAdapterScsiId;
  PutId(srb->HA_ManagerId, "QUILLMARK ASPI");
  PutId(srb->HA_Identifier, "VIRTUAL RECORDER");
  std::memset(srb->HA_Unique, 0, sizeof(srb->HA_Unique));
  srb->HA_Unique[0] = 0x00;  // buffer alignment mask: none needed
  srb->HA_Unique[3] = static_cast<uint8_t>(qmk::vrecorder::kMaxDrives);  // targets
  // Bytes 4 to 7 hold the transfer limit, lowest byte first: 1 MiB is 0x00100000, giving 00 00 10
  // 00.
  srb->HA_Unique[4] = static_cast<uint8_t>(kMaxTransfer);
  srb->HA_Unique[5] = static_cast<uint8_t>(kMaxTransfer >> 8);
  srb->HA_Unique[6] = static_cast<uint8_t>(kMaxTransfer >> 16);
  srb->HA_Unique[7] = static_cast<uint8_t>(kMaxTransfer >> 24);
  return srb->SRB_Status = SS_COMP;
}

uint32_t GetDeviceType(SRB_GDEVBlock* srb) {
  if (srb->SRB_HaId >= kAdapterCount) return srb->SRB_Status = SS_INVALID_HA;
  if (srb->SRB_Lun != 0 || !Drives().Find(srb->SRB_Target)) return srb->SRB_Status = SS_NO_DEVICE;
  srb->SRB_DeviceType = 0x05;
  return srb->SRB_Status = SS_COMP;
}

uint32_t GetDiskInfo(SRB_GetDiskInfo* srb) {
  if (srb->SRB_HaId >= kAdapterCount) return srb->SRB_Status = SS_INVALID_HA;
  if (srb->SRB_Lun != 0 || !Drives().Find(srb->SRB_Target)) return srb->SRB_Status = SS_NO_DEVICE;
  // Virtual drive N answers as drive letter V + N (drive 0 is V:).
  srb->SRB_DriveFlags = 0x01;
  // Example: target 2 gives 'V' - 'A' + 2 = 23.
  srb->SRB_Int13HDriveInfo = static_cast<uint8_t>('V' - 'A' + srb->SRB_Target);
  srb->SRB_Heads = 0;
  srb->SRB_Sectors = 0;
  return srb->SRB_Status = SS_COMP;
}

uint32_t ExecuteScsi(SRB* srb) {
  if (srb->SRB_HaId >= kAdapterCount) return srb->SRB_Status = SS_INVALID_HA;
  TVirtualDrive* drive = srb->SRB_Lun == 0 ? Drives().Find(srb->SRB_Target) : nullptr;
  if (!drive) return srb->SRB_Status = SS_NO_DEVICE;
  // Any other command length is refused before the drive sees it.
  if (srb->SRB_CDBLen != 6 && srb->SRB_CDBLen != 10 && srb->SRB_CDBLen != 12 && srb->SRB_CDBLen != 16)
    return srb->SRB_Status = SS_INVALID_CMD;
  TDataDirection direction = TDataDirection::kNone;
  if (srb->SRB_Flags & SRB_DIR_IN) direction = TDataDirection::kIn;
  // When both direction flags are set, out wins because it is checked last.
  if (srb->SRB_Flags & SRB_DIR_OUT) direction = TDataDirection::kOut;
  uint8_t* buffer = static_cast<uint8_t*>(srb->SRB_BufPointer);
  // Without a buffer the drive is told the length is zero, whatever SRB_BufLen says.
  size_t length = buffer ? srb->SRB_BufLen : 0;
  qmk::vrecorder::TCommandResult result =
      drive->Execute(srb->CDBByte, srb->SRB_CDBLen, direction, buffer, length);
  srb->SRB_HaStat = 0;
  srb->SRB_TargStat = result.status;
  // Cleared on every command so no sense from an earlier command remains.
  std::memset(srb->SenseArea, 0, sizeof(srb->SenseArea));
  if (result.status == qmk::vrecorder::kStatusCheckCondition) {
    auto sense = result.SenseBytes();
    // Copies no more than the drive's sense, the area's size and the caller's requested sense
    // length.
    size_t n = std::min<size_t>({sense.size(), sizeof(srb->SenseArea), srb->SRB_SenseLen});
    std::memcpy(srb->SenseArea, sense.data(), n);
  }
  // Any status but good maps to SS_ERR, with the target status and sense left for the caller.
  return srb->SRB_Status = result.Good() ? SS_COMP : SS_ERR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
  // The status goes in bits 8 to 15 and the adapter count in the low byte.
  return (static_cast<uint32_t>(SS_COMP) << 8) | kAdapterCount;
}

// A job holds an exclusive flock on this file for as long as it uses the
// drive; the commands themselves lock drive<N>.lock one at a time.
__attribute__((visibility("default"))) uint32_t GetASPI32DriveLockPath(uint8_t adapter, uint8_t target,
                                                                       uint8_t lun, char* path, uint32_t size) {
  if (adapter >= kAdapterCount || lun != 0 || !path || size == 0) return 0;
  if (target >= qmk::vrecorder::kMaxDrives) return 0;
  const std::string file =
      qmk::vrecorder::DefaultStateFolder() + "/drive" + std::to_string(target) + ".claim";
  // The buffer must hold the path plus its terminating zero, or nothing is written and 0 is
  // returned.
  if (file.size() + 1 > size) return 0;
  std::memcpy(path, file.c_str(), file.size() + 1);
  return 1;
}

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* request) {
  if (!request) return SS_INVALID_CMD;
  // Every request block starts with its command code, which selects how the rest is read.
  uint8_t command = *static_cast<uint8_t*>(request);
  switch (command) {
    case SC_HA_INQUIRY:
      return HostAdapterInquiry(static_cast<SRB_HAInquiry*>(request));
    case SC_GET_DEV_TYPE:
      return GetDeviceType(static_cast<SRB_GDEVBlock*>(request));
    case SC_EXEC_SCSI_CMD:
      return ExecuteScsi(static_cast<SRB*>(request));
    case SC_ABORT_SRB:
    case SC_RESET_DEV:
      // Nothing is ever pending: every request completed before it returned.
      return static_cast<uint8_t*>(request)[1] = SS_COMP;
    case SC_GET_DISK_INFO:
      return GetDiskInfo(static_cast<SRB_GetDiskInfo*>(request));
    default:
      // For unknown commands the status is written into the block's second byte and also returned.
      return static_cast<uint8_t*>(request)[1] = SS_INVALID_CMD;
  }
}

}  // extern "C"
