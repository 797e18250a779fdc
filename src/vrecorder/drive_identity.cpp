// TEST UNIT READY, REQUEST SENSE, INQUIRY, START STOP UNIT, PREVENT ALLOW
// MEDIUM REMOVAL, GET CONFIGURATION and GET EVENT STATUS NOTIFICATION.
#include <cstring>
#include <vector>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

// One GET CONFIGURATION feature descriptor. The reply loop packs version, persistent and current
// into header byte 2 and the payload length into byte 3.
struct TFeature {
  uint16_t code;
  uint8_t version;
  bool persistent;
  bool current;
  std::vector<uint8_t> payload;
};

// Copies text into a fixed-width field with no terminator, padding with spaces and cutting off
// anything past width.
void PutText(uint8_t* dst, const char* text, size_t width) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < width; ++i) dst[i] = i < n ? static_cast<uint8_t>(text[i]) : ' ';
}

// Profiles the drive can switch to, highest first as drives list them.
const uint16_t kProfiles[] = {kProfileBdRe,       kProfileBdRSrm,   kProfileBdRom,
                              kProfileDvdPlusRDl, kProfileDvdPlusR, kProfileDvdPlusRw,
                              kProfileDvdRwSeq,   kProfileDvdRwRestricted, kProfileDvdRam,
                              kProfileDvdRSeq,    kProfileDvdRom,   kProfileCdRw,
                              kProfileCdR,        kProfileCdRom};

}  // namespace

void TVirtualDrive::TestUnitReady(TCmd& c) { RequireMedium(c); }

// With no pending sense, one is derived from drive state; the tray-open check runs second, so it
// wins over medium-not-present. Clearing lastSense_ means a stored sense is returned only once.
// CDB byte 4 limits the reply length.
void TVirtualDrive::RequestSense(TCmd& c) {
  TSense s = lastSense_;
  if (s.key == kKeyNoSense && !state_.present) s = sense::kMediumNotPresentTrayClosed;
  if (s.key == kKeyNoSense && state_.trayOpen) s = sense::kMediumNotPresentTrayOpen;
  lastSense_ = sense::kNone;
  auto bytes = FixedSense(s);
  TReply r;
  r.Append(bytes.data(), bytes.size());
  Reply(c, r, c.cdb[4]);
}

void TVirtualDrive::Inquiry(TCmd& c) {
  size_t allocation = Get16(c.cdb + 3);
  TReply r;
  // EVPD set: page 00h lists pages 00h and 80h. Page 80h holds a serial built from Index(), so
  // index 3 gives "VR1003" with length 6 in byte 3.
  if (c.cdb[1] & 0x01) {
    uint8_t page = c.cdb[2];
    if (page == 0x00) {
      r.Resize(6);
      r[0] = 0x05;
      r[3] = 2;
      r[4] = 0x00;
      r[5] = 0x80;
    } else if (page == 0x80) {
      std::string serial = "VR" + std::to_string(1000 + Index());
      r.Resize(4 + serial.size());
      r[0] = 0x05;
      r[1] = 0x80;
      r[3] = static_cast<uint8_t>(serial.size());
      std::memcpy(r.Data() + 4, serial.data(), serial.size());
    } else {
      return Fail(c, sense::kInvalidFieldInCdb);
    }
    return Reply(c, r, allocation);
  }
  // Without EVPD the page code must be zero.
  if (c.cdb[2] != 0) return Fail(c, sense::kInvalidFieldInCdb);
  r.Resize(36);
  r[0] = 0x05;  // CD/DVD device
  r[1] = 0x80;  // removable
  r[2] = 0x05;  // SPC-3
  r[3] = 0x32;  // ATAPI-style response format 2
  // Additional length 31 makes the standard reply 36 bytes long.
  r[4] = 31;
  PutText(r.Data() + 8, kVendorId, 8);
  PutText(r.Data() + 16, kProductId, 16);
  PutText(r.Data() + 32, kRevision, 4);
  Reply(c, r, allocation);
}

// CDB byte 4 holds Start (bit 0), LoEj (bit 1) and a power condition (upper four bits). A non-zero
// power condition makes the command do nothing else.
void TVirtualDrive::StartStopUnit(TCmd& c) {
  bool loadEject = (c.cdb[4] & 0x02) != 0;
  bool start = (c.cdb[4] & 0x01) != 0;
  if ((c.cdb[4] & 0xF0) != 0) return;  // power condition change only
  if (!loadEject) {
    // Without LoEj, Start only checks that a medium is ready.
    if (start) RequireMedium(c);
    return;
  }
  if (!start) {
    // Ejecting is refused while PreventAllow holds the lock. An already open tray is left as is.
    if (state_.locked) return Fail(c, sense::kRemovalPrevented);
    if (!state_.trayOpen) {
      FlushBuffer();
      state_.trayOpen = true;
      shadow_.reset();
      MarkDirty();
    }
    return;
  }
  // Loading closes the tray and calls MediumChanged; a closed tray is a no-op.
  if (state_.trayOpen) {
    state_.trayOpen = false;
    MediumChanged();
  }
}

void TVirtualDrive::PreventAllow(TCmd& c) {
  bool prevent = (c.cdb[4] & 0x01) != 0;
  // State is marked dirty only on an actual change.
  if (state_.locked != prevent) {
    state_.locked = prevent;
    MarkDirty();
  }
}

// Request type 0 returns every feature from startFeature, 1 only current ones from there, and 2
// exactly the feature startFeature. Type 3 is rejected.
void TVirtualDrive::GetConfiguration(TCmd& c) {
  int requestType = c.cdb[1] & 0x03;
  uint16_t startFeature = Get16(c.cdb + 2);
  size_t allocation = Get16(c.cdb + 7);
  if (requestType == 3) return Fail(c, sense::kInvalidFieldInCdb);

  bool loaded = state_.Loaded();
  const TDisc& d = ViewDisc();
  uint16_t profile = loaded ? d.Profile() : 0;
  bool cd = loaded && d.IsCd();
  bool dvd = loaded && d.Family() == TMediaFamily::kDvd;
  bool bd = loaded && d.Family() == TMediaFamily::kBd;
  TMediaKind k = loaded ? d.kind : TMediaKind::kNone;
  bool dvdMinus = k == TMediaKind::kDvdR || (k == TMediaKind::kDvdRw && !d.restrictedOverwrite);
  bool formattable = k == TMediaKind::kDvdPlusRw || k == TMediaKind::kDvdRw ||
                     k == TMediaKind::kDvdRam || k == TMediaKind::kBdRe || k == TMediaKind::kBdR;
  bool randomWritable = k == TMediaKind::kDvdRam || k == TMediaKind::kBdRe;
  // Blocking is 32 sectors for BD, 16 for DVD and 1 for CD or an empty drive.
  uint32_t blocking = bd ? 32 : dvd ? 16 : 1;
  // Overwritable media report the formatted area, others the capacity. An empty area (0 - 1 = -1)
  // is clamped to LBA 0.
  uint32_t lastLba = loaded ? static_cast<uint32_t>(std::max<int64_t>(0, d.IsOverwritable() ? d.formattedBlocks - 1 : d.capacity - 1)) : 0;

  std::vector<TFeature> features;
  {
    std::vector<uint8_t> p;
    // Each profile descriptor takes 4 bytes, and byte 2 flags the current one. With nothing loaded
    // the profile is 0, so no entry is flagged.
    for (uint16_t prof : kProfiles) {
      p.push_back(static_cast<uint8_t>(prof >> 8));
      p.push_back(static_cast<uint8_t>(prof));
      p.push_back(prof == profile ? 1 : 0);
      p.push_back(0);
    }
    features.push_back({0x0000, 0, true, true, p});
  }
  features.push_back({0x0001, 2, true, true, {0, 0, 0, 2 /* ATAPI */, 0x01 /* DBE */, 0, 0, 0}});
  features.push_back({0x0002, 1, true, true, {0x02 /* OCEvent */, 0, 0, 0}});
  features.push_back({0x0003, 2, true, true, {0x29 /* tray, eject, lock */, 0, 0, 0}});
  // Bytes 0-3 give the logical block size, 0x800 = 2048, followed by the blocking value.
  features.push_back({0x0010, 0, false, loaded, {0, 0, 0x08, 0, static_cast<uint8_t>(blocking >> 8), static_cast<uint8_t>(blocking), 0x01, 0}});
  features.push_back({0x001D, 0, false, cd, {}});
  features.push_back({0x001E, 2, false, cd, {0x80 /* DAP */ | 0x02 /* C2 */, 0, 0, 0}});
  features.push_back({0x001F, 1, false, dvd, {0x01, 0, 0x01, 0}});
  features.push_back({0x0020, 1, false, randomWritable,
                      {static_cast<uint8_t>(lastLba >> 24), static_cast<uint8_t>(lastLba >> 16),
                       static_cast<uint8_t>(lastLba >> 8), static_cast<uint8_t>(lastLba), 0, 0, 0x08, 0,
                       static_cast<uint8_t>(blocking >> 8), static_cast<uint8_t>(blocking), 0x01, 0}});
  // Incremental streaming: data block types 0, 8, 10 (mode 1, mode 2 form 1,
  // raw audio), ARSV and BUF; link sizes 7 (CD) and 16 (DVD-R).
  features.push_back({0x0021, 1, false, cd || dvdMinus, {0x05, 0x01, 0x05, 2, 7, 16, 0, 0}});
  features.push_back({0x0023, 1, false, formattable, {0, 0, 0, 0, 0, 0, 0, 0}});
  features.push_back({0x0024, 1, false, randomWritable, {0x80, 0, 0, 0}});
  features.push_back({0x0026, 0, false, k == TMediaKind::kDvdRw && d.restrictedOverwrite, {}});
  features.push_back({0x002A, 1, false, k == TMediaKind::kDvdPlusRw, {0x01, 0x00, 0, 0}});
  features.push_back({0x002B, 0, false, k == TMediaKind::kDvdPlusR || k == TMediaKind::kDvdPlusRDl, {0x01, 0, 0, 0}});
  features.push_back({0x002C, 0, false, k == TMediaKind::kDvdRw && d.restrictedOverwrite, {0x07, 0, 0, 0}});
  // Track at once: BUF, test write, CD-RW; data types 0-13 as common drives.
  features.push_back({0x002D, 2, false, cd, {0x46, 0, 0x05, 0x01}});
  // Session at once: BUF, SAO, test write, CD-RW; cue sheets up to 64 KiB.
  features.push_back({0x002E, 0, false, cd, {0x66, 0x01, 0x00, 0x00}});
  features.push_back({0x002F, 1, false, dvdMinus, {0x46, 0, 0, 0}});
  features.push_back({0x003B, 0, false, k == TMediaKind::kDvdPlusRDl, {0x01, 0, 0, 0}});
  {
    std::vector<uint8_t> bdRead(28, 0);
    bdRead[8] = 0x00; bdRead[9] = 0x0E;   // BD-RE class 0 versions 1-3
    bdRead[16] = 0x00; bdRead[17] = 0x0E; // BD-R class 0
    bdRead[24] = 0x00; bdRead[25] = 0x0E; // BD-ROM class 0
    features.push_back({0x0040, 0, false, bd, bdRead});
    std::vector<uint8_t> bdWrite(24, 0);
    bdWrite[0] = 0x01;  // SVNR
    bdWrite[4] = 0x00; bdWrite[5] = 0x0E;
    bdWrite[12] = 0x00; bdWrite[13] = 0x0E;
    features.push_back({0x0041, 1, false, bd, bdWrite});
  }
  features.push_back({0x0100, 0, true, true, {}});
  // Real-time streaming: write speed descriptors, SET STREAMING, buffer in blocks.
  features.push_back({0x0107, 3, false, loaded, {0x1F, 0, 0, 0}});

  // An 8-byte header is reserved. Its data length at bytes 0-3 counts only the bytes after that
  // field, hence Size() - 4; the current profile goes at bytes 6-7.
  TReply r(8);
  uint16_t header = static_cast<uint16_t>(profile);
  for (const TFeature& f : features) {
    bool wanted = requestType == 2 ? f.code == startFeature
                                   : f.code >= startFeature && (requestType == 0 || f.current);
    if (!wanted) continue;
    size_t at = r.Grow(4 + f.payload.size());
    Put16(r.Data() + at, f.code);
    r[at + 2] = static_cast<uint8_t>((f.version << 2) | (f.persistent ? 2 : 0) | (f.current ? 1 : 0));
    r[at + 3] = static_cast<uint8_t>(f.payload.size());
    if (!f.payload.empty()) std::memcpy(r.Data() + at + 4, f.payload.data(), f.payload.size());
  }
  Put32(r.Data(), static_cast<uint32_t>(r.Size() - 4));
  Put16(r.Data() + 6, header);
  Reply(c, r, allocation);
}

void TVirtualDrive::GetEventStatus(TCmd& c) {
  // Only polled mode is served, and only the media class (request bit 10h) yields events.
  if ((c.cdb[1] & 0x01) == 0) return Fail(c, sense::kInvalidFieldInCdb);  // only polled mode
  size_t allocation = Get16(c.cdb + 7);
  TReply r;
  if (c.cdb[4] & 0x10) {
    r.Resize(8);
    Put16(r.Data(), 6);
    r[2] = 0x04;  // media class
    r[3] = 0x10;
    // Each medium change is reported once to each initiator: new media or removal.
    uint64_t key = state_.generation * 2 + (state_.Loaded() ? 1 : 0);
    if (key != mediaEventSeen_) {
      r[4] = state_.Loaded() ? 0x02 : 0x03;
      mediaEventSeen_ = key;
    }
    // Media status: bit 1 medium present, bit 0 tray open.
    r[5] = static_cast<uint8_t>((state_.Loaded() ? 0x02 : 0) | (state_.trayOpen ? 0x01 : 0));
  } else {
    // Any other class request gets only a header, with the no-event-available bit set.
    r.Resize(4);
    Put16(r.Data(), 2);
    r[2] = 0x80;  // no event available
    r[3] = 0x10;
  }
  Reply(c, r, allocation);
}

}  // namespace qmk::vrecorder
