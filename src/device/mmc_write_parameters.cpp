// Write parameters page (mode page 5) for each medium, drive speeds, the
// streaming descriptor and the DVD-R time stamp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/byte_order.h"
#include "device/scsi_device.h"

namespace qmk::engine {

using device::Put16BE;
using device::Put32BE;

namespace {

constexpr uint8_t kWriteParametersTemplate[16] = {0x05, 0x32, 0x42, 0xC4, 0x08, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96};

void SetWriteType(uint8_t* p, uint8_t type) {
  p[2] = static_cast<uint8_t>((p[2] & 0xF0) | type);
}
void SetTrackMode(uint8_t* p, uint8_t mode) {
  p[3] = static_cast<uint8_t>((p[3] & 0xF0) | mode);
}
void SetMultisession(uint8_t* p, uint8_t ms) {
  p[3] = static_cast<uint8_t>((p[3] & 0x3F) | (ms << 6));
}
void SetFixedPacket(uint8_t* p, bool on) {
  p[3] = static_cast<uint8_t>(on ? (p[3] | 0x20) : (p[3] & ~0x20));
}
void SetLinkSize(uint8_t* p, uint8_t size) {
  p[2] |= 0x20;  // link size valid
  p[5] = size;
}
void SetPacketSize(uint8_t* p, uint32_t size) {
  Put32BE(p + 10, size);
}

}  // namespace

bool TSCSIDevice::SetWriteParameters(bool testWrite, bool /*underrunFree*/, uint8_t mediumType,
                                     bool leaveOpen) {
  std::memset(writeParameters_, 0, sizeof writeParameters_);
  uint8_t* reply = dataBuffer_.get();
  std::memset(reply, 0, 512);
  if (!ModeSense10(reply, 512, false, 0x05)) return false;
  const size_t headerLength = reply[8] == 0x05 ? 8 : 16;
  // A reply that does not carry page 5 where the header says is garbage.
  if ((reply[headerLength] & 0x3F) != 0x05) return false;
  // The image holds 72 bytes: a page longer than that is cut to fit.
  const uint8_t pageLength =
      std::min<uint8_t>(reply[headerLength + 1], sizeof writeParameters_ - 2);

  uint8_t* p = writeParameters_;
  std::memcpy(p, kWriteParametersTemplate, sizeof kWriteParametersTemplate);
  p[0] = 0x05;
  p[1] = pageLength;

  // Every medium: track at once, mode 1 blocks, session format 0, data track.
  // The underrun-free bit stays as the template has it.
  SetWriteType(p, 1);
  p[4] = 0x08;
  p[8] = 0x00;
  SetTrackMode(p, 4);
  if (mediumType == kMediumDdCdR || mediumType == kMediumDdCdRw) {
    SetWriteType(p, 2);
    SetTrackMode(p, 5);
  }
  const bool dvdMinus = mediumType == kMediumDvdR || mediumType == kMediumDvdRwRestricted ||
                        mediumType == kMediumDvdRwSequential;
  if (dvdMinus) {
    SetWriteType(p, 0);
    SetTrackMode(p, 5);
  }
  if (!testWrite) SetMultisession(p, leaveOpen ? 3 : 0);
  if (mediumType == kMediumDvdR) {
    // A DVD-R drive finalizes the disc when the session is closed with the
    // multi-session field at 0: only a disc meant to stay open says 3.
    SetMultisession(p, leaveOpen ? 3 : 0);
    SetFixedPacket(p, true);
    SetPacketSize(p, 16);
    SetLinkSize(p, 16);
  }
  if (mediumType == kMediumDvdRwRestricted || mediumType == kMediumDvdRwSequential) {
    SetMultisession(p, 3);
    SetFixedPacket(p, false);
    SetPacketSize(p, 16);
    SetLinkSize(p, 16);
  }
  if (mediumType == kMediumDvdPlusR || mediumType == kMediumDvdPlusRw) {
    SetWriteType(p, 2);
    SetTrackMode(p, 4);
    p[6] = 0;
    SetLinkSize(p, 16);
    if (mediumType == kMediumDvdPlusRw) {
      SetFixedPacket(p, false);
      SetPacketSize(p, 0);
    } else if (leaveOpen) {
      SetFixedPacket(p, true);
      SetPacketSize(p, 16);
    } else {
      SetFixedPacket(p, false);
      SetPacketSize(p, 0);
      p[5] = 0;
    }
  }
  if (mediumType == kMediumDvdPlusRDl) {
    SetWriteType(p, 2);
    SetTrackMode(p, 4);
    p[6] = 0;
    SetLinkSize(p, 0);
    SetFixedPacket(p, false);
    SetPacketSize(p, 0);
    SetMultisession(p, leaveOpen ? 3 : 0);
  }
  Put16BE(p + 14, 150);
  if (testWrite) p[2] |= 0x10;

  std::memcpy(reply + headerLength, p, pageLength);
  // The mode data length is reserved in MODE SELECT; strict drives reject the
  // value MODE SENSE put there, so it goes out as zero.
  reply[0] = 0;
  reply[1] = 0;
  return ModeSelect10(reply, static_cast<uint16_t>(headerLength + pageLength + 2));
}

bool TSCSIDevice::SetSpeeds(uint16_t readSpeed, uint16_t writeSpeed) {
  requestedReadSpeed_ = readSpeed;
  requestedWriteSpeed_ = writeSpeed;
  return SetCDSpeed(readSpeed, writeSpeed);
}

bool TSCSIDevice::SetStreamingSpeed(uint32_t endLba, uint32_t readTimeMs, uint32_t writeTimeMs,
                                    uint32_t writeSizeKb, uint32_t readSizeKb) {
  uint8_t* d = dataBuffer_.get();
  std::memset(d, 0, 28);
  Put32BE(d + 8, endLba);
  Put32BE(d + 12, readSizeKb);
  Put32BE(d + 16, readTimeMs);
  Put32BE(d + 20, writeSizeKb);
  Put32BE(d + 24, writeTimeMs);
  return SetStreaming(d, 28);
}

bool TSCSIDevice::SendDvdRTimeStamp(std::time_t startTime) {
  uint8_t* d = dataBuffer_.get();
  std::memset(d, 0, 22);
  Put16BE(d, 20);
  std::tm utc{};
  gmtime_r(&startTime, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", (utc.tm_year + 1900) % 10000,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::memcpy(d + 8, stamp, 14);
  return SendDVDStructure(0x0F, d, 22);
}

}  // namespace qmk::engine
