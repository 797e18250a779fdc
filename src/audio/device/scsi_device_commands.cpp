// The MMC commands of the audio engine's device, each with its time limit.
#include <cstring>

#include "audio/device/scsi_device.h"

namespace qmk::audio {

namespace {
// Hi and Lo give the two bytes of a big-endian CDB field, so Hi(0x1234) is 0x12 and Lo is 0x34.
// Bits above 16 are dropped, so 32-bit fields shift out their top bytes separately, as Write10 and
// ReadTrackInformation do.
uint8_t Hi(uint32_t v) {
  return static_cast<uint8_t>(v >> 8);
}
uint8_t Lo(uint32_t v) {
  return static_cast<uint8_t>(v);
}
}  // namespace

bool TSCSIDevice::RewindUnit() {
  // Each command builds its CDB and passes Run a direction flag, a buffer, a byte count and a time
  // limit in milliseconds; flags 0 with a null buffer means the command moves no data.
  return Run({0x01, 0, 0, 0, 0, 0}, 0, nullptr, 0, 10000);
}

bool TSCSIDevice::RequestSense(uint8_t* buffer, uint8_t length) {
  return Run({0x03, 0, 0, 0, length, 0}, SRB_DIR_IN, buffer, length, 10000);
}

bool TSCSIDevice::Inquiry() {
  // Zeroing first means bytes that a shorter reply never reaches read as zero instead of holding
  // an earlier drive's data.
  inquiry_.fill(0);
  return Run({0x12, 0, 0, 0, 0x80, 0}, SRB_DIR_IN, inquiry_.data(), 128, 10000);
}

bool TSCSIDevice::StartStopUnit(bool eject) {
  // In byte 4, 2 sets only the load/eject bit (eject) and 3 sets load/eject plus start (load the
  // tray).
  return Run({0x1B, 0, 0, 0, static_cast<uint8_t>(eject ? 2 : 3), 0}, 0, nullptr, 0, 20000);
}

bool TSCSIDevice::PreventAllow(bool allow) {
  // In byte 4, 1 prevents medium removal and 0 allows it again.
  return Run({0x1E, 0, 0, 0, static_cast<uint8_t>(allow ? 0 : 1), 0}, 0, nullptr, 0, 10000);
}

bool TSCSIDevice::Write10(int32_t lba, uint16_t blocks, uint8_t flags, uint32_t bytes,
                          void* buffer) {
  // Going through uint32_t keeps the two's-complement bytes of a negative address, so -150 is sent
  // as FF FF FF 6A.
  const uint32_t a = static_cast<uint32_t>(lba);
  // The caller's flags pass through unchanged except SRB_EVENT_NOTIFY, which is always masked out.
  return Run({0x2A, 0, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), Hi(a), Lo(a),
              0, Hi(blocks), Lo(blocks), 0},
             static_cast<uint8_t>(flags & ~SRB_EVENT_NOTIFY), buffer, bytes, 120000);
}

bool TSCSIDevice::SynchronizeCache(uint32_t timeLimitMs, bool immediate) {
  // Byte 1 value 2 is the immediate bit, so the drive can answer before the flush ends; the caller
  // supplies the limit.
  return Run({0x35, static_cast<uint8_t>(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0,
             timeLimitMs);
}

bool TSCSIDevice::ReadTOC(uint8_t format, uint8_t track, bool msf, uint8_t length, uint8_t control,
                          uint8_t* buffer) {
  // The length is one byte and byte 7 stays 0, so at most 255 bytes come back; msf sets bit 1 of
  // byte 1.
  return Run({0x43, static_cast<uint8_t>(msf ? 2 : 0), format, 0, 0, 0, track, 0, length, control},
             SRB_DIR_IN, buffer, length, 10000);
}

bool TSCSIDevice::GetConfiguration(uint8_t requestType, uint8_t feature, uint8_t length,
                                   uint8_t* buffer) {
  // Only one byte each carries the starting feature and the allocation length, so replies are cut
  // at 255 bytes.
  return Run({0x46, requestType, 0, feature, 0, 0, 0, 0, length, 0}, SRB_DIR_IN, buffer, length,
             30000);
}

bool TSCSIDevice::ReadDiscInformation(uint8_t length, uint8_t* buffer) {
  return Run({0x51, 0, 0, 0, 0, 0, 0, 0, length, 0}, SRB_DIR_IN, buffer, length, 10000);
}

bool TSCSIDevice::ReadTrackInformation(uint32_t track) {
  trackInfo_.fill(0);
  // Byte 1 value 1 selects the track by number; 0x28 asks for exactly the 40 bytes trackInfo_
  // holds.
  if (!Run({0x52, 1, static_cast<uint8_t>(track >> 24), static_cast<uint8_t>(track >> 16),
            Hi(track), Lo(track), 0, 0, 0x28, 0},
           SRB_DIR_IN, trackInfo_.data(), 40, 60000))
    return false;
  const uint8_t* t = trackInfo_.data();
  // Bytes 12–15 hold the next writable address. On failure trackInfo_ stays zeroed, but
  // nextWritable_ keeps its earlier value.
  nextWritable_ = static_cast<int32_t>(uint32_t(t[12]) << 24 | uint32_t(t[13]) << 16 |
                                       uint32_t(t[14]) << 8 | t[15]);
  return true;
}

bool TSCSIDevice::SendOPC() {
  return Run({0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 150000);
}

bool TSCSIDevice::ModeSelect10(uint8_t* buffer, uint16_t length) {
  // 0x10 in byte 1 is the page-format bit that marks the data as standard mode pages.
  return Run({0x55, 0x10, 0, 0, 0, 0, 0, Hi(length), Lo(length), 0}, SRB_DIR_OUT, buffer, length,
             10000);
}

bool TSCSIDevice::ModeSense10(uint8_t page, bool defaults, uint16_t length, uint8_t* buffer) {
  // Adding 0x80 puts 2 (default values) into the page-control bits; this works only while page
  // stays below 0x40.
  return Run({0x5A, 0, static_cast<uint8_t>(page + (defaults ? 0x80 : 0)), 0, 0, 0, 0, Hi(length),
              Lo(length), 0},
             SRB_DIR_IN, buffer, length, 20000);
}

bool TSCSIDevice::CloseTrackSession(bool track, bool immediate, bool special) {
  // A true special selects function 5 whatever track says; otherwise track picks 1 (track) or 2
  // (session). With track set, the track number field is sent as 0x00FF.
  const uint8_t function = special ? 5 : (track ? 1 : 2);
  return Run({0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, 0, 0,
              static_cast<uint8_t>(track ? 0xFF : 0), 0, 0, 0, 0},
             0, nullptr, 0, 180000);
}

bool TSCSIDevice::CloseTrack(uint16_t number, bool immediate) {
  // Same CDB as a track close through CloseTrackSession, except that the caller's number goes into
  // bytes 4–5: track 3 gives 00 03.
  return Run(
      {0x5B, static_cast<uint8_t>(immediate ? 1 : 0), 1, 0, Hi(number), Lo(number), 0, 0, 0, 0}, 0,
      nullptr, 0, 180000);
}

bool TSCSIDevice::ReadBufferCapacity() {
  uint8_t reply[32] = {};
  if (!Run({0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, SRB_DIR_IN, reply, 32, 10000)) return false;
  // Bytes 4–7 of the reply give the buffer length and bytes 8–11 the free space, both big-endian.
  bufferSize_ =
      uint32_t(reply[4]) << 24 | uint32_t(reply[5]) << 16 | uint32_t(reply[6]) << 8 | reply[7];
  freeBufferSize_ =
      uint32_t(reply[8]) << 24 | uint32_t(reply[9]) << 16 | uint32_t(reply[10]) << 8 | reply[11];
  // An all-ones free size is replaced by the total size, so readers see an empty buffer rather
  // than 4 GiB free.
  if (freeBufferSize_ == 0xFFFFFFFFu) freeBufferSize_ = bufferSize_.load();
  return true;
}

bool TSCSIDevice::SendCueSheet(const uint8_t* buffer, uint16_t length) {
  return Run({0x5D, 0, 0, 0, 0, 0, 0, Hi(length), Lo(length), 0}, SRB_DIR_OUT,
             const_cast<uint8_t*>(buffer), length, 30000);
}

bool TSCSIDevice::SetCDSpeed(uint16_t readSpeed, uint16_t writeSpeed) {
  // A speed of 0 is sent as 0xFFFF, which SET CD SPEED takes as the drive's maximum.
  const uint16_t r = readSpeed ? readSpeed : 0xFFFF;
  const uint16_t w = writeSpeed ? writeSpeed : 0xFFFF;
  return Run({0xBB, 0, Hi(r), Lo(r), Hi(w), Lo(w), 0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 10000);
}

bool TSCSIDevice::TestUnitReady(uint32_t timeLimitMs) {
  return Run({0x00, 0, 0, 0, 0, 0}, 0, nullptr, 0, timeLimitMs);
}

}  // namespace qmk::audio
