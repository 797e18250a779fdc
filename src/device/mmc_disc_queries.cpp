// Questions about the inserted disc that combine several commands: sessions,
// erasable, writable, free blocks, capacity and the size of the last volume.
#include <algorithm>
#include <cstring>

#include "device/byte_order.h"
#include "device/scsi_device.h"

namespace qmk::engine {

namespace {
bool Overwritable(uint8_t medium) {
  return medium == kMediumDvdRam || medium == kMediumDvdRwRestricted ||
         medium == kMediumDvdPlusRw || medium == kMediumBdRe;
}
// Block counts never wrap below zero when a drive reports a smaller total than used.
uint32_t Minus(uint32_t a, uint32_t b) {
  return a > b ? a - b : 0;
}
}  // namespace

int TSCSIDevice::GetSessionCount() {
  std::memset(discInfo_, 0, sizeof discInfo_);
  if (ReadDiscInformation(discInfo_, sizeof discInfo_)) {
    int sessions = discInfo_[4];
    if (((discInfo_[2] >> 2) & 0x03) == 0 && sessions > 0) --sessions;
    return sessions;
  }
  return mediumType_ == kMediumDvdRam ? 1 : 0;
}

int TSCSIDevice::GetLastTrackNumber() {
  std::memset(discInfo_, 0, sizeof discInfo_);
  if (ReadDiscInformation(discInfo_, sizeof discInfo_)) return discInfo_[6];
  return 0;
}

bool TSCSIDevice::IsMediumErasable() {
  if (mediumType_ >= kMediumDvdRam && mediumType_ <= kMediumDvdPlusRw) return true;
  std::memset(discInfo_, 0, sizeof discInfo_);
  if (ReadDiscInformation(discInfo_, sizeof discInfo_)) return (discInfo_[2] & 0x10) != 0;
  return false;
}

bool TSCSIDevice::IsDiscWritable() {
  if (Overwritable(mediumType_)) return true;
  std::memset(discInfo_, 0, sizeof discInfo_);
  if (ReadDiscInformation(discInfo_, sizeof discInfo_)) {
    const int status = discInfo_[2] & 0x03;
    if (status == 0 || status == 1) return true;
    if (status == 2) return false;
  }
  SetWriteParameters(testWrite_, burnProof_, mediumType_, false);
  if (!ReadTrackInformation(0xFF)) {
    if (!ReadTrackInformation(static_cast<uint8_t>(discInfo_[6] + 1))) return false;
  }
  return trackInfo_.freeBlocks != 0;
}

uint32_t TSCSIDevice::GetFreeBlocks() {
  if (!IsDiscWritable()) return 0;
  SetWriteParameters(false, false, mediumType_, false);
  std::memset(discInfo_, 0, sizeof discInfo_);
  const bool ok =
      ReadDiscInformation(discInfo_, sizeof discInfo_) && ReadTrackInformation(discInfo_[6]);
  if (ok) {
    const uint32_t size = trackInfo_.trackSize;
    if (size == 0xFFFFFFFFu) return 0;
    // A restricted overwrite DVD-RW formatted smaller than the disc is grown
    // before the next session is written: its room counts.
    if (mediumType_ == kMediumDvdRwRestricted) return Minus(std::max(size, MaxFormatBlocks()), GetLastVolumeSize());
    if (Overwritable(mediumType_)) {
      return Minus(size, GetLastVolumeSize());
    }
    return std::max(trackInfo_.freeBlocks, size);
  }
  if (mediumType_ == kMediumDvdRam || mediumType_ == kMediumDvdPlusRw) {
    return Minus(ReadFormatCapacities(), GetLastVolumeSize());
  }
  return 0;
}

uint32_t TSCSIDevice::GetDiscCapacity() {
  SetWriteParameters(false, false, mediumType_, false);
  std::memset(discInfo_, 0, sizeof discInfo_);
  const bool ok =
      ReadDiscInformation(discInfo_, sizeof discInfo_) && ReadTrackInformation(discInfo_[6]);
  uint32_t capacity;
  if (!ok) {
    capacity = ReadFormatCapacities();
  } else if (!trackInfo_.FixedPacket()) {
    capacity = trackInfo_.trackStart + trackInfo_.trackSize;
  } else {
    capacity = trackInfo_.trackSize == 0xFFFFFFFFu ? 0 : ReadFormatCapacities();
  }
  if (capacity != 0) return capacity;
  // Read-only drives may reject the recorder queries: a finalized disc still
  // has a size by READ CAPACITY, or where its lead-out starts.
  capacity = ReadCapacityBlocks();
  return capacity != 0 ? capacity : TocLeadOut();
}

uint32_t TSCSIDevice::GetLastVolumeSize() {
  uint8_t sector[2048];
  std::memset(sector, 0xFF, sizeof sector);
  SetWriteParameters(testWrite_, burnProof_, mediumType_, false);
  auto isDescriptor = [&](uint8_t type) {
    return sector[0] == type && std::memcmp(sector + 1, "CD001", 5) == 0;
  };
  for (uint8_t wanted : {uint8_t{2}, uint8_t{1}}) {
    for (uint32_t lba = 16; lba < 32; ++lba) {
      // Only a sector that was really read can match.
      if (ReadSectors(lba, 1, sector) && isDescriptor(wanted)) return device::Get32LE(sector + 80);
    }
  }
  return 0;
}

bool TSCSIDevice::WaitUntilReady(const device::TRetryLimits& limits, const std::atomic<bool>* abort,
                                 std::string* text) {
  uint8_t info[64];
  device::TDriveRetry retry(limits, abort);
  while (!ReadDiscInformation(info, 42)) {
    if (retry.Again(lastAnswer_)) continue;
    if (!retry.TimedOut() && !retry.Aborted()) return true;
    if (text) *text = retry.Text();
    return false;
  }
  return true;
}

bool TSCSIDevice::WaitForDisc(const device::TRetryLimits& limits, const std::atomic<bool>* abort,
                              std::string* reason) {
  bool loaded = false;
  device::TDriveRetry retry(limits, abort);
  reason->clear();
  for (;;) {
    if (TestUnitReady()) return true;
    const device::TDriveAnswer answer = lastAnswer_;
    if (answer.senseValid && answer.asc == 0x3A) {
      if (loaded) return false;
      LoadMedium(false);
      loaded = true;
      continue;
    }
    if (retry.Again(answer)) continue;
    if (retry.LastDecision().action == device::TAnswerAction::kGoOn) return true;
    *reason = retry.Text();
    return false;
  }
}

bool TSCSIDevice::FindSessionStart(uint8_t session, uint32_t* start, uint32_t* size) {
  if (size) *size = 0;
  // READ TRACK INFORMATION addressed by session number answers the
  // session's first track.
  const uint8_t cdb[10] = {0x52, 0x02, 0, 0, 0, session, 0, 0, 0x26, 0};
  uint8_t reply[38] = {};
  if (Run(cdb, 10, SRB_DIR_IN | SRB_EVENT_NOTIFY, reply, sizeof reply) == SS_COMP) {
    *start = device::Get32BE(reply + 8);
    if (size) *size = device::Get32BE(reply + 24);
    return true;
  }
  // Drives that reject it still have a table of contents: the session
  // information tells the last session's start ...
  uint8_t toc[12] = {};
  if (ReadTOC(1, 0, sizeof toc, toc, false) && toc[3] == session) {
    *start = device::Get32BE(toc + 8);
    return true;
  }
  // ... and the full table of contents (CD) every session's first track (point A0h).
  uint8_t* full = dataBuffer_.get();
  std::memset(full, 0, 4 + 11 * 100);
  if (!ReadTOC(2, 1, 255, full, false)) return false;
  const size_t end = std::min<size_t>(255, 2 + device::Get16BE(full));
  int firstTrack = -1;
  for (size_t at = 4; at + 11 <= end; at += 11) {
    if (full[at] == session && full[at + 3] == 0xA0) firstTrack = full[at + 8];
  }
  for (size_t at = 4; firstTrack > 0 && at + 11 <= end; at += 11) {
    if (full[at] == session && full[at + 3] == firstTrack) {
      const uint8_t* msf = full + at + 8;
      *start = static_cast<uint32_t>((msf[0] * 60 + msf[1]) * 75 + msf[2] - 150);
      return true;
    }
  }
  return false;
}

}  // namespace qmk::engine
