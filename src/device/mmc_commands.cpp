// The single MMC commands of the data engine: one CDB each, sent through
// ExecuteSRB.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "device/byte_order.h"
#include "device/scsi_device.h"

namespace qmk::engine {

using device::Get16BE;
using device::Get32BE;
using device::Put16BE;
using device::Put32BE;

namespace {
constexpr uint8_t kIn = SRB_DIR_IN | SRB_EVENT_NOTIFY;    // 0x48
constexpr uint8_t kOut = SRB_DIR_OUT | SRB_EVENT_NOTIFY;  // 0x50
constexpr uint8_t kNone = SRB_EVENT_NOTIFY;               // 0x40

// Commands that can keep working after they are accepted (format, cache flush, close, blank) count
// as success when the status is pending as well as complete.
bool DoneOrPending(uint8_t status) {
  return status == SS_COMP || status == SS_PENDING;
}

// Both clocks read the steady clock, so a change of the wall clock never makes an elapsed time
// negative; milliseconds feed the rate fields, nanoseconds the sample ring.
uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
uint64_t HighResolutionTicks() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

bool TSCSIDevice::TestUnitReady() {
  const uint8_t cdb[6] = {0x00};
  return Run(cdb, 6, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::RewindUnit() {
  const uint8_t cdb[6] = {0x01};
  return Run(cdb, 6, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::FormatUnit(uint8_t formatByte, const uint8_t* buffer, uint32_t length) {
  const uint8_t cdb[6] = {0x04, formatByte};
  return DoneOrPending(Run(cdb, 6, kOut, buffer, length));
}

bool TSCSIDevice::Inquiry(uint8_t* buffer) {
  // Allocation length byte 4 is 0x40, so the caller's buffer must hold 64 bytes.
  const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x40, 0x00};
  return Run(cdb, 6, kIn, buffer, 64) == SS_COMP;
}

bool TSCSIDevice::LoadMedium(bool immediate) {
  // START STOP UNIT: byte 4 at 0x03 sets load-eject and start, so the tray loads; EjectMedium
  // sends 0x02 (load-eject without start) to eject it.
  const uint8_t cdb[6] = {0x1B, static_cast<uint8_t>(immediate ? 1 : 0), 0, 0, 0x03, 0};
  return Run(cdb, 6, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::EjectMedium(bool immediate) {
  const uint8_t cdb[6] = {0x1B, static_cast<uint8_t>(immediate ? 1 : 0), 0, 0, 0x02, 0};
  return Run(cdb, 6, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::AllowMediumRemoval() {
  // PREVENT ALLOW MEDIUM REMOVAL with byte 4 zero allows removal.
  const uint8_t cdb[6] = {0x1E};
  return Run(cdb, 6, kNone, nullptr, 0) == SS_COMP;
}

uint32_t TSCSIDevice::ReadFormatCapacities() {
  uint8_t reply[124] = {};
  // Allocation length 0x7C is 124, the size of reply.
  const uint8_t cdb[10] = {0x23, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0};
  if (Run(cdb, 10, kIn, reply, sizeof reply) != SS_COMP) return 0;
  // Each 8-byte descriptor follows the 4-byte header, and the first four are scanned whatever the
  // list length says. A match needs byte 4 zero and a 2048-byte block length. A zeroed, unused
  // slot never matches, since byte 6 must be 8; with no match the first descriptor's block count
  // is returned.
  static constexpr uint8_t kDataBlock2048[4] = {0x00, 0x00, 0x08, 0x00};
  for (int d = 0; d < 4; ++d) {
    const uint8_t* descriptor = reply + 4 + 8 * d;
    if (std::memcmp(descriptor + 4, kDataBlock2048, 4) == 0) return Get32BE(descriptor);
  }
  return Get32BE(reply + 4);
}

uint32_t TSCSIDevice::MaxFormatBlocks() {
  uint8_t reply[124] = {};
  const uint8_t cdb[10] = {0x23, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0};
  if (Run(cdb, 10, kIn, reply, sizeof reply) != SS_COMP) return 0;
  // The capacity descriptor comes first; the format descriptors follow it.
  const size_t end = std::min<size_t>(sizeof reply, 4 + size_t{reply[3]});
  uint32_t most = 0;
  for (size_t at = 12; at + 8 <= end; at += 8) most = std::max(most, Get32BE(reply + at));
  return most;
}

bool TSCSIDevice::ReadSectors(uint32_t lba, uint16_t count, uint8_t* buffer) {
  uint8_t cdb[10] = {0x28};
  Put32BE(cdb + 2, lba);
  Put16BE(cdb + 7, count);
  // The length assumes 2048-byte sectors; 65535 * 2048 still fits in 32 bits.
  const uint32_t length = uint32_t{count} * 2048u;
  readStartTick_ = TickCountMs();
  const uint64_t hrStart = HighResolutionTicks();
  // The first read is seeded with the drive's current read speed.
  if (readRate_ == 0) readRate_ = GetCurrentReadSpeed();
  // Bytes are counted before the command, so failed reads still add to the totals.
  readBytes_ += length;
  const uint8_t status = Run(cdb, 10, kIn, buffer, length);
  readEndTick_ = TickCountMs();
  // Elapsed time and bytes accumulate over every read since the fields were last cleared. Example:
  // 65536 bytes in 50 ms gives 64 KB / 0.05 s = 1280. While the total stays under one millisecond
  // the rate becomes 0, replacing the seed.
  readElapsedMs_ += static_cast<double>(readEndTick_ - readStartTick_);
  readRate_ =
      readElapsedMs_ > 0
          ? static_cast<uint16_t>(std::lround((readBytes_ / 1024.0) / (readElapsedMs_ / 1000.0)))
          : 0;
  ++readTransfers_;
  // The sample ring gets the nanosecond duration of this one transfer.
  AddSample(length, HighResolutionTicks() - hrStart);
  return status == SS_COMP;
}

bool TSCSIDevice::ReadCD(uint32_t lba, uint32_t count, uint8_t sectorType, uint8_t fieldSelect,
                         uint8_t* buffer, uint32_t length) {
  // The || order matters: count is bounded before count * 2352 is formed, so the product stays at
  // or below 63504. The length may be shorter than whole frames (user data only) but never longer.
  if (count == 0 || count > kMaxReadCdFrames || buffer == nullptr ||
      length > count * kCdFrameBytes) {
    return false;
  }
  // The expected sector type goes in bits 2-4 of byte 1.
  uint8_t cdb[12] = {0xBE, static_cast<uint8_t>((sectorType & 0x07) << 2)};
  Put32BE(cdb + 2, lba);
  // READ CD carries a 24-bit transfer length in bytes 6-8.
  cdb[6] = static_cast<uint8_t>(count >> 16);
  cdb[7] = static_cast<uint8_t>(count >> 8);
  cdb[8] = static_cast<uint8_t>(count);
  cdb[9] = fieldSelect;
  return Run(cdb, 12, kIn, buffer, length) == SS_COMP;
}

bool TSCSIDevice::ReadCDFramesWithQ(uint32_t lba, uint32_t count, uint8_t* buffer) {
  if (count == 0 || count > kMaxReadCdFrames || buffer == nullptr) return false;
  // Sector type 0 accepts any sector.
  uint8_t cdb[12] = {0xBE, 0};
  Put32BE(cdb + 2, lba);
  cdb[6] = static_cast<uint8_t>(count >> 16);
  cdb[7] = static_cast<uint8_t>(count >> 8);
  cdb[8] = static_cast<uint8_t>(count);
  cdb[9] = 0xF8;   // sync, headers, user data, EDC and ECC
  cdb[10] = 0x02;  // formatted Q
  // buffer must hold count * 2368 bytes.
  return Run(cdb, 12, kIn, buffer, count * kCdFrameWithQBytes) == SS_COMP;
}

std::vector<uint8_t> TSCSIDevice::ReadCdTextPacks() {
  // Room for the 8 blocks of 256 packs a lead-in can hold at most.
  constexpr uint16_t kAllocation = 4 + 18 * 2048 > 0xFFFF ? 0xFFFF : 4 + 18 * 2048;
  std::vector<uint8_t> reply(kAllocation);
  // Byte 2 is format 5, CD-Text.
  uint8_t cdb[10] = {0x43, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  Put16BE(cdb + 7, kAllocation);
  if (Run(cdb, 10, kIn, reply.data(), kAllocation) != SS_COMP) return {};
  // The data length field counts the bytes after itself, hence + 2. Example: 0x0026 gives 40
  // bytes, 36 pack bytes, two packs.
  const size_t length = std::min<size_t>(Get16BE(reply.data()) + 2u, kAllocation);
  if (length < 4) return {};
  // A trailing partial pack is dropped.
  const size_t packBytes = (length - 4) / 18 * 18;
  return std::vector<uint8_t>(reply.begin() + 4, reply.begin() + 4 + static_cast<long>(packBytes));
}

bool TSCSIDevice::WriteSectors(uint32_t lba, uint16_t count, uint32_t byteCount,
                               const uint8_t* buffer) {
  uint8_t cdb[10] = {0x2A};
  Put32BE(cdb + 2, lba);
  Put16BE(cdb + 7, count);
  writeStartTick_ = TickCountMs();
  const uint64_t hrStart = HighResolutionTicks();
  // Same statistics as ReadSectors, but the byte count comes from the caller rather than count *
  // 2048.
  if (writeRate_ == 0) writeRate_ = GetCurrentWriteSpeed();
  writeBytes_ += byteCount;
  const uint8_t status = Run(cdb, 10, kOut, buffer, byteCount);
  writeEndTick_ = TickCountMs();
  writeElapsedMs_ += static_cast<double>(writeEndTick_ - writeStartTick_);
  writeRate_ =
      writeElapsedMs_ > 0
          ? static_cast<uint16_t>(std::lround((writeBytes_ / 1024.0) / (writeElapsedMs_ / 1000.0)))
          : 0;
  ++writeTransfers_;
  AddSample(byteCount, HighResolutionTicks() - hrStart);
  return status == SS_COMP;
}

bool TSCSIDevice::SynchronizeCache(bool immediate) {
  // The immediate bit is bit 1 of byte 1.
  const uint8_t cdb[10] = {0x35, static_cast<uint8_t>(immediate ? 2 : 0)};
  return DoneOrPending(Run(cdb, 10, kNone, nullptr, 0));
}

bool TSCSIDevice::ReadTOC(uint8_t format, uint8_t trackOrSession, uint8_t allocationLength,
                          uint8_t* buffer, bool msf) {
  const uint8_t cdb[10] = {
      0x43, static_cast<uint8_t>(msf ? 2 : 0), format, 0, 0, 0, trackOrSession, 0, allocationLength,
      0};
  return Run(cdb, 10, kIn, buffer, allocationLength) == SS_COMP;
}

uint32_t TSCSIDevice::ReadCapacityBlocks() {
  const uint8_t cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t reply[8] = {};
  if (Run(cdb, 10, kIn, reply, sizeof reply) != SS_COMP) return 0;
  const uint32_t last = Get32BE(reply);
  // The reply holds the last LBA. 0 and all-ones are treated as unknown. Example: last 359999
  // returns 360000.
  return last == 0xFFFFFFFFu || last == 0 ? 0 : last + 1;
}

uint32_t TSCSIDevice::TocLeadOut() {
  // The lead-out's track descriptor (track AAh) holds where the disc's
  // recorded area ends.
  uint8_t reply[12] = {};
  if (!ReadTOC(0, 0xAA, sizeof reply, reply, false)) return 0;
  // reply[6] is the descriptor's track number and reply + 8 its start address; the header length
  // must cover the descriptor.
  if (Get16BE(reply) < 10 || reply[6] != 0xAA) return 0;
  return Get32BE(reply + 8);
}

bool TSCSIDevice::GetConfiguration(uint8_t* buffer, uint16_t allocationLength,
                                   uint16_t startingFeature) {
  // Byte 1 at 0x02 asks for only the feature named by startingFeature.
  uint8_t cdb[10] = {0x46, 0x02};
  Put16BE(cdb + 2, startingFeature);
  Put16BE(cdb + 7, allocationLength);
  return Run(cdb, 10, kIn, buffer, allocationLength) == SS_COMP;
}

bool TSCSIDevice::ReadDiscInformation(uint8_t* buffer, uint16_t allocationLength) {
  uint8_t cdb[10] = {0x51};
  Put16BE(cdb + 7, allocationLength);
  return Run(cdb, 10, kIn, buffer, allocationLength) == SS_COMP;
}

bool TSCSIDevice::ReadTrackInformation(uint8_t track) {
  // Byte 1 at 0x01 addresses by track number; 0x26 (38) matches raw.
  const uint8_t cdb[10] = {0x52, 0x01, 0, 0, 0, track, 0, 0, 0x26, 0};
  TTrackInformation& t = trackInfo_;
  // raw is cleared first, but on failure the parsed fields keep their previous values.
  std::memset(t.raw, 0, sizeof t.raw);
  if (Run(cdb, 10, kIn, t.raw, sizeof t.raw) != SS_COMP) return false;
  t.dataLength = Get16BE(t.raw);
  t.trackStart = Get32BE(t.raw + 8);
  t.nextWritableAddress = Get32BE(t.raw + 12);
  t.freeBlocks = Get32BE(t.raw + 16);
  t.fixedPacketSize = Get32BE(t.raw + 20);
  t.trackSize = Get32BE(t.raw + 24);
  t.lastRecordedAddress = Get32BE(t.raw + 28);
  return true;
}

bool TSCSIDevice::ReserveTrack(uint32_t size) {
  uint8_t cdb[10] = {0x53};
  // The reservation size occupies bytes 5-8.
  Put32BE(cdb + 5, size);
  return Run(cdb, 10, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::ModeSelect10(uint8_t* buffer, uint16_t parameterLength) {
  // 0x10 is the page-format bit.
  uint8_t cdb[10] = {0x55, 0x10};
  Put16BE(cdb + 7, parameterLength);
  return Run(cdb, 10, kOut, buffer, parameterLength) == SS_COMP;
}

bool TSCSIDevice::ModeSense10(uint8_t* buffer, uint16_t allocationLength, bool defaults,
                              uint8_t page) {
  // Page control 0x80 in bits 7-6 of byte 2 asks for default values; 0 asks for current values.
  uint8_t cdb[10] = {0x5A, 0x00, static_cast<uint8_t>(page | (defaults ? 0x80 : 0x00))};
  Put16BE(cdb + 7, allocationLength);
  return Run(cdb, 10, kIn, buffer, allocationLength) == SS_COMP;
}

bool TSCSIDevice::CloseTrackSession(bool immediate, uint8_t function, uint8_t b3, uint8_t b4,
                                    uint8_t b5) {
  const uint8_t cdb[10] = {0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, b3, b4, b5};
  return DoneOrPending(Run(cdb, 10, kNone, nullptr, 0));
}

bool TSCSIDevice::CloseTrackOrSession(bool track, bool immediate, uint8_t number) {
  const uint8_t cdb[10] = {
      0x5B,  static_cast<uint8_t>(immediate ? 1 : 0), static_cast<uint8_t>(track ? 1 : 2), 0, 0,
      number};
  return DoneOrPending(Run(cdb, 10, kNone, nullptr, 0));
}

bool TSCSIDevice::ReadBufferCapacity() {
  const uint8_t cdb[10] = {0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20, 0};
  // The reply lands in the shared data buffer, overwriting its first 32 bytes.
  uint8_t* reply = dataBuffer_.get();
  std::memset(reply, 0, 32);
  const bool ok = Run(cdb, 10, kIn, reply, 32) == SS_COMP;
  // The buffer fields are taken whatever the outcome; a failed command left zeros.
  bufferState_ = uint64_t{Get32BE(reply + 4)} << 32 | Get32BE(reply + 8);
  return ok;
}

bool TSCSIDevice::Blank(bool quick) {
  // Bit 4 is the immediate flag; the low bits pick blanking type 1 (quick) or 0 (whole disc).
  const uint8_t cdb[12] = {0xA1, static_cast<uint8_t>(quick ? 0x11 : 0x10)};
  return DoneOrPending(Run(cdb, 12, kNone, nullptr, 0));
}

bool TSCSIDevice::SetStreaming(uint8_t* buffer, uint16_t length) {
  uint8_t cdb[12] = {0xB6};
  // The parameter list length goes in bytes 9-10.
  Put16BE(cdb + 9, length);
  return Run(cdb, 12, kOut, buffer, length) == SS_COMP;
}

bool TSCSIDevice::SetCDSpeed(uint16_t readSpeed, uint16_t writeSpeed) {
  uint8_t cdb[12] = {0xBB, 0x01};
  // 0 becomes 0xFFFF, which asks the drive for its maximum speed. Byte 1 at 0x01 sets the
  // rotation-control field.
  Put16BE(cdb + 2, readSpeed == 0 ? 0xFFFF : readSpeed);
  Put16BE(cdb + 4, writeSpeed == 0 ? 0xFFFF : writeSpeed);
  return Run(cdb, 12, kNone, nullptr, 0) == SS_COMP;
}

bool TSCSIDevice::SendDVDStructure(uint8_t format, uint8_t* buffer, uint16_t length) {
  // The structure format goes in byte 7 and the parameter length in bytes 8-9.
  uint8_t cdb[12] = {0xBF, 0, 0, 0, 0, 0, 0, format};
  Put16BE(cdb + 8, length);
  return Run(cdb, 12, kOut, buffer, length) == SS_COMP;
}

}  // namespace qmk::engine
