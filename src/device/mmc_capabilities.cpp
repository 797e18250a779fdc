// What the selected drive can do (mode page 0x2A, GET CONFIGURATION
// features), which medium it holds, and the capability codes the component
// asks for.
#include <cstring>

#include "device/byte_order.h"
#include "device/scsi_device.h"
#include "platform/program_folder.h"

namespace qmk::engine {

using device::Get16BE;
using device::Put16BE;

// Maps the current profile from GET CONFIGURATION to the component's medium code. Any profile not
// listed, including 0, gives kMediumNone.
uint8_t MediumTypeOfProfile(uint16_t profile) {
  switch (profile) {
    case 0x0008:
      return kMediumCdRom;
    case 0x0009:
      return kMediumCdR;
    case 0x000A:
      return kMediumCdRw;
    case 0x0010:
      return kMediumDvdRom;
    case 0x0011:
      return kMediumDvdR;
    case 0x0012:
      return kMediumDvdRam;
    case 0x0013:
      return kMediumDvdRwRestricted;
    case 0x0014:
      return kMediumDvdRwSequential;
    case 0x001A:
      return kMediumDvdPlusRw;
    case 0x001B:
      return kMediumDvdPlusR;
    case 0x002B:
      return kMediumDvdPlusRDl;
    case 0x0020:
      return kMediumDdCdRom;
    case 0x0021:
      return kMediumDdCdR;
    case 0x0022:
      return kMediumDdCdRw;
    case 0x0040:
      return kMediumBdRom;
    case 0x0041:
      return kMediumBdRSequential;
    case 0x0042:
      return kMediumBdRRandom;
    case 0x0043:
      return kMediumBdRe;
    case 0x0050:
      return kMediumHdDvdRom;
    case 0x0051:
      return kMediumHdDvdR;
    case 0x0052:
      return kMediumHdDvdRam;
    default:
      return kMediumNone;
  }
}

std::string TSCSIDevice::DefaultCommandLogPath() {
  return platform::ProgramFolder() + "/dfgp.elg";
}

// The page follows the 8-byte header of the MODE SENSE (10) reply, or starts at 16 when an 8-byte
// block descriptor comes first. Only these two places are tried.
bool TSCSIDevice::LocateCapabilitiesPage(size_t* offset) const {
  // Page code bits 0-5; bit 7 (parameters saveable) may be set by the drive.
  if ((dataBuffer_[8] & 0x3F) == 0x2A) {
    *offset = 8;
    return true;
  }
  if ((dataBuffer_[16] & 0x3F) == 0x2A) {
    *offset = 16;
    return true;
  }
  return false;
}

// Only whether the drive accepts the request is used; the reply overwrites the first 128 bytes of
// dataBuffer_ and is then ignored.
bool TSCSIDevice::HasVendorPage30() {
  std::memset(dataBuffer_.get(), 0, 128);
  return ModeSense10(dataBuffer_.get(), 128, true, 0x30);
}

bool TSCSIDevice::ReadCapabilities() {
  std::memset(capabilitiesPage_, 0, sizeof capabilitiesPage_);
  caps_ = TCapabilityFlags{};
  uint8_t* reply = dataBuffer_.get();
  size_t offset = 0;

  // Cleared first, so a failed read leaves zeroed flags and capabilitiesKnown_ false.
  capabilitiesKnown_ = false;
  std::memset(reply, 0, 128);
  const bool defaults = ModeSense10(reply, 128, true, 0x2A) && LocateCapabilitiesPage(&offset);
  if (defaults) std::memcpy(capabilitiesPage_, reply + offset, sizeof capabilitiesPage_);

  // Some drives reject the request for default values and answer only the
  // current ones: those then stand for both.
  std::memset(reply, 0, 128);
  // offset is set again by this second locate, so the copies below use the current reply's own
  // page position.
  const bool current = ModeSense10(reply, 128, false, 0x2A) && LocateCapabilitiesPage(&offset);
  if (!defaults && !current) return false;
  if (!defaults) std::memcpy(capabilitiesPage_, reply + offset, sizeof capabilitiesPage_);
  // For example, if the default page gives max write 0x1B90 and the current page gives 0x0B08,
  // defaultMaxWriteSpeed_ keeps 0x1B90 and currentMaxWriteSpeed_ gets 0x0B08.
  defaultMaxReadSpeed_ = Get16BE(capabilitiesPage_ + 8);
  defaultMaxWriteSpeed_ = Get16BE(capabilitiesPage_ + 18);
  // From here on, the current values replace the defaults for every field read below.
  if (current) std::memcpy(capabilitiesPage_, reply + offset, sizeof capabilitiesPage_);
  capabilitiesKnown_ = true;
  uint8_t* page = capabilitiesPage_;
  currentMaxReadSpeed_ = Get16BE(page + 8);
  bufferSizeKb_ = Get16BE(page + 12);
  currentReadSpeed_ = Get16BE(page + 14);
  currentMaxWriteSpeed_ = Get16BE(page + 18);
  currentWriteSpeed_ = Get16BE(page + 20);
  // The copy keeps these numbers in host order from here on.
  for (int at : {8, 12, 14, 18, 20}) {
    // On a little-endian host, bytes 0x1B 0x90 become 0x90 0x1B. Code reading these fields from
    // capabilitiesPage_ later must not apply Get16BE again.
    const uint16_t v = Get16BE(page + at);
    std::memcpy(page + at, &v, 2);
  }

  TCapabilityFlags& c = caps_;
  c.cdRRead = page[2] & 0x01;
  c.cdRwRead = page[2] & 0x02;
  c.mode2FormRead = page[2] & 0x04;
  c.dvdRomRead = page[2] & 0x08;
  c.dvdRRead = page[2] & 0x10;
  c.dvdRamRead = page[2] & 0x20;
  c.cdRWrite = page[3] & 0x01;
  c.cdRwWrite = page[3] & 0x02;
  c.testWrite = page[3] & 0x04;
  c.dvdRWrite = page[3] & 0x10;
  c.dvdRamWrite = page[3] & 0x20;
  c.underrunProtection = page[4] & 0x80;
  // A drive without the bit that still accepts the vendor page 0x30 request is counted as
  // protected against underrun.
  if (!c.underrunProtection && HasVendorPage30()) c.underrunProtection = true;

  uint8_t config[112];
  // The reply has an 8-byte header with the current profile at byte 6, then the first feature
  // descriptor, with its code at 8 and its data from 12. strict requires that very feature to be
  // returned. Otherwise a reply whose profile is 0 also counts, whatever feature comes first.
  auto ask = [&](uint16_t feature, bool strict) -> const uint8_t* {
    std::memset(config, 0, sizeof config);
    if (!GetConfiguration(config, sizeof config, feature)) return nullptr;
    const uint16_t profile = Get16BE(config + 6);
    const uint16_t code = Get16BE(config + 8);
    if (code == feature || (!strict && profile == 0)) return config + 12;  // feature data
    return nullptr;
  };
  if (const uint8_t* d = ask(0x002A, false)) {
    c.dvdPlusRwRead = c.dvdPlusRRead = true;
    if (d[0] & 0x01) c.dvdPlusRwWrite = c.dvdPlusRWrite = true;
  }
  if (const uint8_t* d = ask(0x003B, true)) {
    c.dvdPlusRDlRead = true;
    if (d[0] & 0x01) c.dvdPlusRDlWrite = true;
  }
  if (const uint8_t* d = ask(0x002F, false)) {
    if (d[0] & 0x02) c.dvdRwRead = c.dvdRwWrite = true;
  }
  // Here the feature's presence alone sets all three flags; its data bytes are not read.
  if (ask(0x0040, false)) c.bdRomRead = c.bdRRead = c.bdReRead = true;
  if (ask(0x0041, false)) c.bdRWrite = c.bdReWrite = true;
  if (ask(0x0050, false)) c.hdDvdRomRead = c.hdDvdRRead = c.hdDvdRamRead = true;
  if (ask(0x0051, false)) c.hdDvdRWrite = c.hdDvdRamWrite = true;
  return true;
}

// Maps the component's numeric codes to flags, and any unlisted code gives 0. Codes 72, 73 and 77
// are actions rather than queries: they open or close the command log, or turn on write10Option_.
int TSCSIDevice::GetCapability(int code) {
  const TCapabilityFlags& c = caps_;
  switch (code) {
    case 1:
      return c.cdRRead;
    case 2:
      return c.cdRwRead;
    case 3:
      return c.dvdRamRead;
    case 4:
      return c.dvdRRead;
    case 5:
      return c.dvdRwRead;
    case 6:
      return c.dvdPlusRwRead;
    case 7:
      return c.dvdPlusRRead;
    case 8:
      return c.dvdPlusRDlRead;
    case 9:
      return c.hdDvdRomRead;
    case 10:
      return c.hdDvdRRead;
    case 11:
      return c.hdDvdRamRead;
    case 12:
      return c.bdRomRead;
    case 13:
      return c.bdRRead;
    case 14:
      return c.bdReRead;
    case 21:
      return c.cdRWrite;
    case 22:
      return c.cdRwWrite;
    case 23:
      return c.dvdRamWrite;
    case 24:
      return c.dvdRWrite;
    case 25:
      return c.dvdRwWrite;
    case 26:
      return c.dvdPlusRwWrite;
    case 27:
      return c.dvdPlusRWrite;
    case 28:
      return c.dvdPlusRDlWrite;
    case 29:
      return c.hdDvdRWrite;
    case 30:
      return c.hdDvdRamWrite;
    case 31:
      return c.bdRWrite;
    case 32:
      return c.bdReWrite;
    case 41:
      return c.testWrite;
    case 42:
      return c.underrunProtection;
    case 72:
      // The log goes to the program folder, and the result says whether it could be opened there.
      return log_.Open(DefaultCommandLogPath()) ? 1 : 0;
    case 73:
      return log_.Close() ? 1 : 0;
    case 77:
      write10Option_ = true;
      return 0;
    default:
      return 0;
  }
}

uint8_t TSCSIDevice::GetMediumType() {
  std::memset(configuration_, 0, sizeof configuration_);
  // As with the capabilities page, the profile is stored back into configuration_ in host order.
  if (GetConfiguration(configuration_, 114, 0)) {
    currentProfile_ = Get16BE(configuration_ + 6);
    std::memcpy(configuration_ + 6, &currentProfile_, 2);
    mediumType_ = MediumTypeOfProfile(currentProfile_);
    return mediumType_;
  }
  uint8_t* reply = dataBuffer_.get();
  std::memset(reply, 0, 30);
  // Fallback used when GET CONFIGURATION fails: READ TOC format 4. If bit 7 of byte 6 is clear,
  // the disc is CD-ROM; if it is set, bit 6 chooses CD-RW over CD-R.
  if (ReadTOC(4, 0, 30, reply, true)) {
    if (!(reply[6] & 0x80))
      mediumType_ = kMediumCdRom;
    else
      mediumType_ = (reply[6] & 0x40) ? kMediumCdRw : kMediumCdR;
    return mediumType_;
  }
  std::memset(discInfo_, 0, sizeof discInfo_);
  if (ReadDiscInformation(discInfo_, sizeof discInfo_)) {
    // Bit 0x10 of disc information byte 2 chooses CD-RW; every other answered disc counts as CD-R.
    mediumType_ = (discInfo_[2] & 0x10) ? kMediumCdRw : kMediumCdR;
    return mediumType_;
  }
  // The last resort: a drive that is ready counts as holding a CD-ROM, otherwise there is no
  // medium.
  mediumType_ = TestUnitReady() ? kMediumCdRom : kMediumNone;
  return mediumType_;
}

uint16_t TSCSIDevice::GetMaxReadSpeed() {
  // Each call sends the mode sense requests again and returns the default maximum, not the current
  // one.
  ReadCapabilities();
  return defaultMaxReadSpeed_;
}

uint16_t TSCSIDevice::GetMaxWriteSpeed() {
  ReadCapabilities();
  return defaultMaxWriteSpeed_;
}

uint32_t TSCSIDevice::GetBufferUsed() const {
  // One atomic load gives a consistent pair: length in the high 32 bits, free space in the low 32.
  // Length 4096 with 1024 free gives 3072 used, and free at or above length gives 0.
  const uint64_t state = bufferState_.load();
  const uint32_t length = static_cast<uint32_t>(state >> 32), free = static_cast<uint32_t>(state);
  if (length == free || free > length) return 0;
  return length - free;
}

bool TSCSIDevice::CanWriteMedium(uint8_t mediumType) const {
  const TCapabilityFlags& c = caps_;
  // Capabilities that could not be read say nothing: only a drive that
  // answered without the medium's write bit is held unable to write it.
  const bool known = capabilitiesKnown_;
  // Read-only media and no medium are never writable, even when capabilities are unknown; any
  // other medium counts as writable until the page says otherwise.
  switch (mediumType) {
    case kMediumNone:
    case kMediumCdRom:
    case kMediumDvdRom:
    case kMediumBdRom:
    case kMediumHdDvdRom:
    case kMediumDdCdRom:
      return false;
    default:
      if (!known) return true;
      break;
  }
  switch (mediumType) {
    case kMediumCdR:
      return c.cdRWrite;
    case kMediumCdRw:
      return c.cdRwWrite;
    case kMediumDvdR:
      return c.dvdRWrite;
    case kMediumDvdRam:
      return c.dvdRamWrite;
    case kMediumDvdRwRestricted:
    case kMediumDvdRwSequential:
      return c.dvdRwWrite;
    case kMediumDvdPlusRw:
      return c.dvdPlusRwWrite;
    case kMediumDvdPlusR:
      return c.dvdPlusRWrite;
    case kMediumDvdPlusRDl:
      return c.dvdPlusRDlWrite;
    // Both BD-R recording modes depend on the same write flag.
    case kMediumBdRSequential:
    case kMediumBdRRandom:
      return c.bdRWrite;
    case kMediumBdRe:
      return c.bdReWrite;
    case kMediumHdDvdR:
      return c.hdDvdRWrite;
    case kMediumHdDvdRam:
      return c.hdDvdRamWrite;
    default:
      return false;
  }
}

}  // namespace qmk::engine
