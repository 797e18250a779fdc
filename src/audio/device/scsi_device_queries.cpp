// Capabilities, disc type, write parameters and the wait until ready.
#include <unistd.h>

#include <cstring>

#include "audio/device/scsi_device.h"

namespace qmk::audio {

namespace {
// Reads a big-endian 16-bit value: bytes 05 86 give 1414.
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void SleepMs(int32_t ms) {
  // Zero or negative durations return at once without sleeping.
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}
}  // namespace

// Tries the offsets in the order given and returns the first whose low six bits, with the top two
// flag bits masked off, equal the page; returns -1 when none match. Offset 16 fits an 8-byte
// header followed by one 8-byte block descriptor, and 8 fits a header with no descriptor.
int TSCSIDevice::PageOffset(const uint8_t* reply, uint8_t page,
                            std::initializer_list<int> offsets) {
  for (int offset : offsets)
    if ((reply[offset] & 0x3F) == page) return offset;
  return -1;
}

bool TSCSIDevice::ReadCapabilities() {
  // Everything is cleared first, so a failed query leaves zeros rather than values from an earlier
  // drive.
  capabilities_ = 0;
  maxWriteSpeed_ = maxReadSpeed_ = currentWriteSpeed_ = 0;
  uint8_t reply[256] = {};
  // The first pass reads page 2A's default values and maps single bits of bytes 2–4 onto
  // capabilities_; some source bits set two target bits.
  if (ModeSense10(0x2A, true, 255, reply)) {
    const int at = PageOffset(reply, 0x2A, {16, 8, 7});
    if (at >= 0) {
      std::memcpy(capabilityPage_.data(), reply + at, capabilityPage_.size());
      const uint8_t* p = capabilityPage_.data();
      capabilities_ |= p[2] & 0x0F;
      if (p[2] & 0x10) capabilities_ |= 0x10 | 0x20;
      if (p[2] & 0x20) capabilities_ |= 0x40;
      if (p[3] & 0x01) capabilities_ |= 0x400;
      if (p[3] & 0x02) capabilities_ |= 0x800;
      if (p[3] & 0x04) capabilities_ |= 0x1000;
      if (p[3] & 0x10) capabilities_ |= 0x2000 | 0x4000;
      if (p[3] & 0x20) capabilities_ |= 0x8000;
      if (p[4] & 0x80) capabilities_ |= kCapUnderrunFree;
      maxWriteSpeed_ = Be16(p + 18);
      // A page that sets bit 0x20 of byte 3 but reports a maximum write speed of 0 gets 1, so the
      // maximum is not zero.
      if (maxWriteSpeed_ == 0 && (p[3] & 0x20)) maxWriteSpeed_ = 1;
      maxReadSpeed_ = Be16(p + 8);
    }
  }
  uint8_t page30[128] = {};
  // Finding page 0x30 at all marks the drive as underrun-free; its contents are not read, and the
  // quirk can set the same bit.
  if (ModeSense10(0x30, false, 128, page30) && PageOffset(page30, 0x30, {16, 8, 7}) >= 0)
    capabilities_ |= kCapUnderrunFree;
  if (quirks_.underrunFree) capabilities_ |= kCapUnderrunFree;
  // Each feature counts only when the reply's feature code in bytes 8–9 matches the one asked for;
  // the current bit in byte 10 adds more bits. For example, 0x2F present but not current adds only
  // 0x10 | 0x20.
  for (uint8_t feature : {uint8_t(0x2A), uint8_t(0x3B), uint8_t(0x2F)}) {
    uint8_t config[114] = {};
    if (!GetConfiguration(2, feature, 114, config)) continue;
    if (Be16(config + 8) != feature) continue;
    const bool current = config[10] & 0x01;
    if (feature == 0x2A) capabilities_ |= 0x80 | 0x200 | (current ? 0x10000 | 0x40000 : 0);
    if (feature == 0x3B) capabilities_ |= 0x100 | (current ? 0x20000 : 0);
    if (feature == 0x2F) capabilities_ |= 0x10 | 0x20 | (current ? 0x2000 | 0x4000 : 0);
  }
  uint8_t currentReply[128] = {};
  // The current-values pass alone decides the result: if it fails, false comes back, but the bits
  // gathered above stay set.
  if (!ModeSense10(0x2A, false, 128, currentReply)) return false;
  const int at = PageOffset(currentReply, 0x2A, {16, 8, 7});
  if (at < 0) return false;
  // With offsets 7, 8 or 16 at least 112 bytes remain, so 64 bytes are always copied.
  std::memcpy(capabilityPage_.data(), currentReply + at, 128 - at < 64 ? 128 - at : 64);
  const uint8_t* p = capabilityPage_.data();
  uint16_t pageMaxWrite = Be16(p + 18);
  currentWriteSpeed_ = Be16(p + 28);
  // Each zero speed is replaced by 1385 on its own, so a valid current speed survives a zero
  // maximum.
  if (currentWriteSpeed_ == 0 || pageMaxWrite == 0) {
    if (currentWriteSpeed_ == 0) currentWriteSpeed_ = 1385;
    if (pageMaxWrite == 0) pageMaxWrite = 1385;
  }
  // Bytes 12–13 give the buffer size in KiB: 2048 gives 2 097 152 bytes.
  bufferSize_ = static_cast<uint32_t>(Be16(p + 12)) * 1024;
  // The final maxima are the larger of the default-page values and the current-page values.
  if (pageMaxWrite > maxWriteSpeed_) maxWriteSpeed_ = pageMaxWrite;
  if (Be16(p + 8) > maxReadSpeed_) maxReadSpeed_ = Be16(p + 8);
  return true;
}

uint8_t TSCSIDevice::GetDiscType() {
  uint8_t type = kDiscNone;
  uint8_t config[114] = {};
  if (GetConfiguration(2, 0, 114, config)) {
    // Bytes 6–7 of the configuration header hold the current profile, which is mapped to a kDisc
    // code; an unknown profile leaves kDiscNone and falls through to the checks below.
    switch (Be16(config + 6)) {
      case 0x08:
        type = 1;
        break;
      case 0x09:
        type = 2;
        break;
      case 0x0A:
        type = 3;
        break;
      case 0x10:
        type = 4;
        break;
      case 0x11:
        type = 5;
        break;
      case 0x12:
        type = 6;
        break;
      case 0x13:
        type = 8;
        break;
      case 0x14:
        type = 9;
        break;
      case 0x1A:
        type = 10;
        break;
      case 0x1B:
        type = 11;
        break;
      case 0x20:
        type = 13;
        break;
      case 0x21:
        type = 14;
        break;
      case 0x22:
        type = 15;
        break;
      case 0x2B:
        type = 12;
        break;
      default:
        break;
    }
  }
  if (type == kDiscNone) {
    uint8_t atip[26] = {};
    // The ATIP fallback gives 1 when bit 7 of byte 6 is clear, otherwise 3 when bit 6 is set and 2
    // when it is clear.
    if (ReadTOC(4, 0, true, 26, 0, atip)) type = !(atip[6] & 0x80) ? 1 : ((atip[6] & 0x40) ? 3 : 2);
  }
  if (type == kDiscNone) {
    uint8_t info[56] = {};
    // The erasable bit (0x10) of disc-information byte 2 chooses between the CD-RW code and the
    // CD-R code.
    if (ReadDiscInformation(56, info)) type = (info[2] & 0x10) ? 3 : 2;
  }
  // As a last resort, a unit that answers ready counts as a CD-ROM; otherwise kDiscNone comes
  // back.
  if (type == kDiscNone && TestUnitReady(5000)) type = 1;
  return type;
}

bool TSCSIDevice::IsErasable() {
  uint8_t info[56] = {};
  // The disc-information bit decides when that command succeeds; the disc type, DVD-RAM, DVD-RW or
  // DVD+RW, is consulted only when it fails.
  if (ReadDiscInformation(56, info)) return (info[2] & 0x10) != 0;
  const uint8_t type = GetDiscType();
  return type == 6 || type == 8 || type == 9 || type == 10;
}

bool TSCSIDevice::SetAudioWriteParameters(bool underrunFree, bool leaveOpen, uint8_t sessionFormat,
                                          bool copyBit, bool audio) {
  uint8_t reply[512] = {};
  if (!ModeSense10(5, false, 512, reply)) return false;
  // The page starts at offset 16 only when byte 16 equals 5 exactly; otherwise it starts at 8.
  const int header = reply[16] == 5 ? 16 : 8;
  std::memcpy(writePage_.data(), reply + header, writePage_.size());
  uint8_t* p = writePage_.data();
  const bool tao = WriteMethod == TWriteMethod::wmTAO;
  // The upper nibble of byte 2 is kept, and the write type becomes 1 for TAO and 2 for SAO or DAO.
  p[2] = static_cast<uint8_t>((p[2] & 0xF0) | (tao ? 1 : 2));
  // The 0x40 bit is set only when the caller asks for it and ReadCapabilities found underrun
  // protection.
  if (underrunFree && (capabilities_ & kCapUnderrunFree))
    p[2] |= 0x40;
  else
    p[2] &= static_cast<uint8_t>(~0x40);
  p[3] = 4;
  p[4] = tao ? 13 : 0;
  p[8] = audio ? 0 : sessionFormat;
  p[5] = 0;
  p[14] = 0x00;
  p[15] = 0x96;
  // TAO audio overrides bytes 3, 4 and 8 (0xC0, or 0xD0 with the copy bit); TAO data writes back
  // the same values already set above.
  if (tao) {
    if (audio) {
      p[3] = copyBit ? 0xD0 : 0xC0;
      p[4] = 0;
      p[8] = 0;
    } else {
      p[8] = sessionFormat;
      p[3] = 4;
      p[4] = 13;
    }
  }
  // Outside test mode, leaveOpen sets both top bits of byte 3; otherwise only the pattern with
  // both bits set is cleared. For example, TAO audio with the copy bit and leaveOpen false goes
  // from 0xD0 to 0x10. In test mode, 0x10 is set in byte 2 and byte 3 is left as prepared.
  if (!TestWrite) {
    if (leaveOpen)
      p[3] |= 0xC0;
    else if ((p[3] & 0xC0) == 0xC0)
      p[3] &= 0x3F;
  } else {
    p[2] |= 0x10;
  }
  std::memcpy(reply + header, writePage_.data(), writePage_.size());
  // The whole page goes back behind the header it came with; the mode data
  // length is reserved in MODE SELECT.
  reply[0] = reply[1] = 0;
  // The page length byte plus 2, capped at the 54 bytes copied: a length byte of 50 gives 52, and
  // one of 60 is cut to 54.
  const int pageBytes = p[1] + 2 < static_cast<int>(writePage_.size())
                            ? p[1] + 2
                            : static_cast<int>(writePage_.size());
  // The header's block descriptor, when there is one, goes back with the page, since the length
  // counts from the start of reply.
  return ModeSelect10(reply, static_cast<uint16_t>(header + pageBytes));
}

bool TSCSIDevice::SetDefaultWriteParameters() {
  uint8_t reply[512] = {};
  if (!ModeSense10(5, false, 512, reply)) return false;
  int header = PageOffset(reply, 5, {16, 7, 8});
  if (header < 0) header = 8;
  uint8_t* p = reply + header;
  p[1] = 50;
  // Only bits 0x80 and 0x20 of byte 2 are kept, and the write type is forced to 1; the quirk may
  // set 0x20 again, and the underrun and test bits are always cleared.
  p[2] = static_cast<uint8_t>((p[2] & 0xA0) | 1);
  if (quirks_.defaultParamsBit5) p[2] |= 0x20;
  p[2] &= static_cast<uint8_t>(~(0x40 | 0x10));
  uint8_t multi = FinalizeDisc ? 0 : 3;
  // With FinalizeDisc false, byte 3 becomes 0xC4; with it true, byte 3 becomes 0x04.
  p[3] = static_cast<uint8_t>((multi << 6) | 4);
  p[4] = 8;
  for (int i = 5; i <= 9; ++i) p[i] = 0;
  p[10] = p[11] = p[12] = p[13] = 0;
  p[14] = 0x00;
  p[15] = 0x96;
  if (header != 8) {
    // The page goes back right behind an 8-byte header without block descriptors.
    std::memmove(reply + 8, p, 52);
    reply[6] = reply[7] = 0;
  }
  reply[0] = reply[1] = 0;
  // 60 is the 8-byte header plus the 52 page bytes.
  return ModeSelect10(reply, 60);
}

bool TSCSIDevice::WaitUntilReady(int32_t totalMs, int32_t stepMs, const std::atomic<bool>* abort) {
  // Every pause counts against totalMs and ends early on an abort.
  auto pause = [&](int32_t ms) {
    // Sleeping in slices of at most 50 ms lets an abort end the pause quickly. The whole ms is
    // charged to the budget only when the pause runs to its end, and false means the budget is
    // spent or an abort was raised. For example, a budget of 1000 with steps of 300 fails on the
    // fourth pause, at -200.
    for (int32_t left = ms; left > 0; left -= 50) {
      if (abort && abort->load()) return false;
      SleepMs(left < 50 ? left : 50);
    }
    totalMs -= ms;
    return totalMs >= 0 && !(abort && abort->load());
  };
  uint8_t sense[40] = {};
  // With the slow-ready quirk, each TEST UNIT READY waits 1.5 s while the sense code is 0x04; a
  // failed pause only leaves this loop, and the steps below still run.
  if (quirks_.slowReady) {
    do {
      if (!pause(1500)) break;
      TestUnitReady(5000);
    } while (LastAsc() == 0x04);
  }
  if (GetDiscType() == kDiscDvdRam) {
    // Presetting 0x04 for DVD-RAM skips disc-information polling and stops the ready shortcut
    // below from returning true.
    sense[12] = 0x04;
  } else {
    // Ask first: a drive that is ready at once needs no pause.
    for (;;) {
      uint8_t info[56] = {};
      ReadDiscInformation(56, info);
      // Polling goes on while the last command's additional sense code is 0x04; any other code, 0
      // included, ends the loop.
      if (LastAsc() != 0x04) break;
      if (!pause(stepMs)) return false;
    }
  }
  if (TestUnitReady(5000) && sense[12] == 0) return true;
  while (LastAsc() == 0x04) {
    if (!pause(stepMs)) return false;
    TestUnitReady(5000);
  }
  // Each round charges stepMs here and again in pause, so with a step of 500 one round costs 1000
  // of the budget.
  for (;;) {
    std::memset(sense, 0, sizeof sense);
    RequestSense(sense, 40);
    totalMs -= stepMs;
    if (totalMs < 0 || (abort && abort->load())) return false;
    // A first sense byte of 0xF0 is treated as not ready, whatever the additional sense code says.
    if (sense[0] == 0xF0) sense[12] = 0x04;
    if (sense[12] != 0x04) break;
    if (!pause(stepMs)) return false;
  }
  // Only a final additional sense code of 0 counts as ready; any other code ends the wait with
  // false.
  return sense[12] == 0;
}

}  // namespace qmk::audio
