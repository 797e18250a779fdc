// READ DISC INFORMATION, READ TRACK INFORMATION, READ TOC/PMA/ATIP, READ
// CAPACITY, READ FORMAT CAPACITIES and READ DVD STRUCTURE.
#include <algorithm>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

// Sense for an illegal request with ASC 0x30 and ASCQ 0x02, sent when READ DVD STRUCTURE meets a
// medium that is not a DVD.
constexpr TSense kCannotReadIncompatible{kKeyIllegalRequest, 0x30, 0x02};

// ATIP of an 80-minute disc: lead-in from 97:26:66, lead-out no later than 79:59:74.
constexpr int kAtipLeadInMinute = 97, kAtipLeadInSecond = 26, kAtipLeadInFrame = 66;

// Writes a 4-byte address. An LBA goes out as signed 32-bit, so -150 keeps its negative bit
// pattern; in MSF form the bytes are a zero byte, then minute, second and frame from LbaToMsf.
void PutAddress(uint8_t* p, int64_t lba, bool msf) {
  if (!msf) {
    Put32(p, static_cast<uint32_t>(static_cast<int32_t>(lba)));
    return;
  }
  TMsf m = LbaToMsf(lba);
  p[0] = 0;
  p[1] = static_cast<uint8_t>(m.minute);
  p[2] = static_cast<uint8_t>(m.second);
  p[3] = static_cast<uint8_t>(m.frame);
}

// Audio keeps bits 0, 1 and 3 of its control, so 0x0F gives 0x0B. Data always carries 0x04 plus
// bit 0x02 taken from the control, so 0x06 stays 0x06.
uint8_t ControlOf(const TTrack& t) { return t.audio ? (t.control & 0x0B) : static_cast<uint8_t>(0x04 | (t.control & 0x02)); }

// Tracks a TOC shows: those the drive closed.
std::vector<const TTrack*> TocTracks(const TDisc& d) {
  // Incomplete and reserved tracks are left out of every TOC format.
  std::vector<const TTrack*> out;
  for (const TTrack& t : d.tracks) {
    if (t.state == TTrackState::kClosed) out.push_back(&t);
  }
  return out;
}

}  // namespace

void TVirtualDrive::ReadDiscInformation(TCmd& c) {
  // Any nonzero value in the low three bits of byte 1 is rejected.
  if ((c.cdb[1] & 0x07) != 0) return Fail(c, sense::kInvalidFieldInCdb);
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  TReply r(34);
  Put16(r.Data(), 32);
  int status = d.DiscStatus();
  // Byte 2 packs the erasable bit 0x10, the last session state in bits 2-3 and the disc status in
  // bits 0-1. An appendable CD with an open session gives 0x05.
  r[2] = static_cast<uint8_t>((d.Info().erasable ? 0x10 : 0) | (d.LastSessionState() << 2) | status);
  r[3] = 1;
  int sessions = d.SessionCount();
  int firstInLast = d.FirstTrackInLastSession();
  // The last track of the last session is never below its first, which covers the invisible
  // track's number.
  int lastInLast = d.IsOverwritable() ? 1 : std::max(firstInLast, d.TrackCount());
  r[4] = static_cast<uint8_t>(sessions);
  r[5] = static_cast<uint8_t>(firstInLast);
  r[6] = static_cast<uint8_t>(lastInLast);
  uint8_t bgFormat = 0;
  // Only DVD+RW and BD-RE report a background format status; for others it stays 0.
  if (d.kind == TMediaKind::kDvdPlusRw || d.kind == TMediaKind::kBdRe) bgFormat = static_cast<uint8_t>(d.bgFormat & 3);
  r[7] = static_cast<uint8_t>(0x20 /* URU */ | bgFormat);
  bool xa = false;
  for (const TTrack& t : d.tracks) xa = xa || (!t.audio && t.dataMode == 2);
  // Any mode 2 data track marks a CD's disc type as 0x20.
  r[8] = d.IsCd() && xa ? 0x20 : 0x00;
  // Bytes 9-11 carry the high bytes of the session and track counts.
  r[9] = static_cast<uint8_t>(sessions >> 8);
  r[10] = static_cast<uint8_t>(firstInLast >> 8);
  r[11] = static_cast<uint8_t>(lastInLast >> 8);
  if (d.IsCd()) {
    // A blank CD reports the ATIP lead-in start and, as the last possible lead-out, its capacity
    // in MSF.
    if (status == 0) {
      r[17] = kAtipLeadInMinute;
      r[18] = kAtipLeadInSecond;
      r[19] = kAtipLeadInFrame;
      PutAddress(r.Data() + 20, d.capacity, true);
    } else if (status == 1) {
      // The next session's lead-in starts 1 minute and its pregap before its first track.
      PutAddress(r.Data() + 16, d.NextTrackStart() - 4500 - 150, true);
      PutAddress(r.Data() + 20, d.capacity, true);
    } else {
      // A complete CD reports all ones in both address fields.
      Put32(r.Data() + 16, 0xFFFFFFFF);
      Put32(r.Data() + 20, 0xFFFFFFFF);
    }
  } else if (status == 0 || status == 1) {
    // A blank or appendable DVD or BD reports the next start and the capacity as LBAs; a complete
    // one leaves zeros.
    Put32(r.Data() + 16, static_cast<uint32_t>(d.NextTrackStart()));
    Put32(r.Data() + 20, static_cast<uint32_t>(d.capacity));
  }
  Reply(c, r, Get16(c.cdb + 7));
}

void TVirtualDrive::ReadTrackInformation(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  // The address type is 0 for an LBA, 1 for a track number and 2 for a session number; type 3 is
  // rejected.
  int type = c.cdb[1] & 0x03;
  uint32_t address = Get32(c.cdb + 2);
  size_t allocation = Get16(c.cdb + 7);
  int trackCount = d.TrackCount();
  int number = 0;  // 1-based track number to report
  if (d.IsOverwritable()) {
    // Overwritable media show one track. An LBA must lie below the larger of formattedBlocks and
    // capacity.
    if ((type == 1 && address != 1 && address != 0xFF) || (type == 2 && address != 1) || type == 3)
      return Fail(c, sense::kInvalidFieldInCdb);
    if (type == 0 && static_cast<int64_t>(address) >= std::max(d.formattedBlocks, d.capacity))
      return Fail(c, sense::kInvalidFieldInCdb);
    number = 1;
  } else if (type == 0) {
    // Read as signed, so pregap LBAs such as -150 can match a track.
    int64_t lba = static_cast<int32_t>(address);
    int i = d.TrackIndexOf(lba);
    if (i >= 0) {
      number = i + 1;
    } else if (d.HasInvisibleTrack() && lba >= d.NextTrackStart() && lba < d.capacity) {
      number = trackCount;
    } else {
      return Fail(c, sense::kInvalidFieldInCdb);
    }
  } else if (type == 1) {
    // 0xFF is refused only when there is no invisible track and no unclosed last track to stand in
    // for it.
    if (address == 0xFF) {
      // The invisible track, or the incomplete track being written.
      if (!d.HasInvisibleTrack() &&
          (d.tracks.empty() || d.tracks.back().state == TTrackState::kClosed))
        return Fail(c, sense::kInvalidFieldInCdb);
      number = trackCount;
    } else if (address >= 1 && address <= static_cast<uint32_t>(trackCount)) {
      number = static_cast<int>(address);
    } else {
      return Fail(c, sense::kInvalidFieldInCdb);
    }
  } else if (type == 2) {
    int session = static_cast<int>(address);
    for (const TTrack& t : d.tracks) {
      if (t.session == session) {
        number = t.number;
        break;
      }
    }
    // A session with no tracks yet is valid only as the next open session that still has an
    // invisible track.
    if (number == 0 && session == d.closedSessions + 1 && d.HasInvisibleTrack()) number = trackCount;
    if (number == 0) return Fail(c, sense::kInvalidFieldInCdb);
  } else {
    return Fail(c, sense::kInvalidFieldInCdb);
  }

  TReply r(48);
  Put16(r.Data(), 46);
  r[2] = static_cast<uint8_t>(number);
  // Byte 32 holds the track number's high byte and byte 33 the session's.
  r[32] = static_cast<uint8_t>(number >> 8);
  bool dvdMinus = d.kind == TMediaKind::kDvdR || d.kind == TMediaKind::kDvdRw;
  if (d.IsOverwritable()) {
    // Overwritable media report one track sized by formattedBlocks or capacity. Its last recorded
    // address is highWater - 1 when anything was written.
    int64_t size = d.formatted ? d.formattedBlocks : d.capacity;
    r[3] = 1;
    r[5] = 0x04;
    r[6] = 0x01;
    Put32(r.Data() + 24, static_cast<uint32_t>(size));
    if (d.highWater > 0) {
      r[7] = 0x02;
      Put32(r.Data() + 28, static_cast<uint32_t>(d.highWater - 1));
    }
  } else if (number <= static_cast<int>(d.tracks.size())) {
    const TTrack& t = d.tracks[static_cast<size_t>(number - 1)];
    // Only open tracks report an NWA and free blocks.
    bool open = t.session > d.closedSessions && t.Writable();
    r[3] = static_cast<uint8_t>(t.session);
    r[33] = static_cast<uint8_t>(t.session >> 8);
    // Audio keeps its control nibble; data reports 0x05 on DVD-R/RW and 0x04 elsewhere.
    r[5] = t.audio ? (t.control & 0x0F) : static_cast<uint8_t>(dvdMinus ? 0x05 : 0x04);
    uint8_t b6 = t.audio ? 0x0F : t.dataMode;
    // 0x80 marks a reserved track, 0x40 one blank and not closed, and 0x20 every DVD-R/RW track.
    if (t.state == TTrackState::kReserved) b6 |= 0x80;
    if (t.written == 0 && t.state != TTrackState::kClosed) b6 |= 0x40;
    if (dvdMinus) b6 |= 0x20;
    r[6] = b6;
    // Bit 1 flags a valid last recorded address and bit 0 a valid NWA.
    r[7] = static_cast<uint8_t>((t.written > 0 ? 0x02 : 0) | (open ? 0x01 : 0));
    Put32(r.Data() + 8, static_cast<uint32_t>(t.start));
    int64_t free = 0;
    int64_t size = t.Size();
    if (open) {
      Put32(r.Data() + 12, static_cast<uint32_t>(t.Nwa()));
      // A reserved track reports what remains of its reservation, and an open-ended one the rest
      // of the disc. For a capacity of 359845 and an NWA of 1000, that is 358845.
      free = t.reserved > 0 ? t.reserved - t.written : d.capacity - t.Nwa();
      // An open-ended track in progress reports its size up to the end of the disc.
      if (t.reserved == 0) size = d.capacity - t.start;
    }
    Put32(r.Data() + 16, static_cast<uint32_t>(free));
    // DVD-R/RW tracks report a fixed packet size of 16 blocks.
    if (dvdMinus) Put32(r.Data() + 20, 16);
    Put32(r.Data() + 24, static_cast<uint32_t>(size));
    if (t.written > 0) Put32(r.Data() + 28, static_cast<uint32_t>(t.Nwa() - 1));
  } else {
    // The invisible track: blank, from the next track start to the end of the disc.
    int64_t start = d.NextTrackStart();
    int session = d.closedSessions + 1;
    r[3] = static_cast<uint8_t>(session);
    r[33] = static_cast<uint8_t>(session >> 8);
    // On CD, the invisible track's mode comes from the low nibble of byte 3 of page05.
    r[5] = static_cast<uint8_t>(d.IsCd() ? (state_.page05[3] & 0x0F) : (dvdMinus ? 0x05 : 0x04));
    // The invisible track is blank with data mode 1, plus 0x20 on DVD-R/RW.
    r[6] = static_cast<uint8_t>(0x40 | (dvdMinus ? 0x20 : 0) | 0x01);
    r[7] = 0x01;
    Put32(r.Data() + 8, static_cast<uint32_t>(start));
    Put32(r.Data() + 12, static_cast<uint32_t>(start));
    Put32(r.Data() + 16, static_cast<uint32_t>(d.capacity - start));
    if (dvdMinus) Put32(r.Data() + 20, 16);
    Put32(r.Data() + 24, static_cast<uint32_t>(d.capacity - start));
  }
  Reply(c, r, allocation);
}

void TVirtualDrive::ReadToc(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  bool msf = (c.cdb[1] & 0x02) != 0;
  int format = c.cdb[2] & 0x0F;
  // When the format field is 0, the top two bits of byte 9 can pick the format.
  if (format == 0 && (c.cdb[9] >> 6) != 0) format = c.cdb[9] >> 6;  // older drives' field
  int startTrack = c.cdb[6];
  size_t allocation = Get16(c.cdb + 7);

  std::vector<const TTrack*> tracks = TocTracks(d);
  // A formatted overwritable medium shows one closed track spanning formattedBlocks. An
  // unformatted one shows none, so formats 0 and 1 fail.
  TTrack overwritableTrack;
  if (d.IsOverwritable()) {
    tracks.clear();
    if (d.formatted) {
      overwritableTrack.start = 0;
      overwritableTrack.reserved = d.formattedBlocks;
      overwritableTrack.state = TTrackState::kClosed;
      tracks.push_back(&overwritableTrack);
    }
  }
  TReply r(4);
  if (format == 0) {
    if (tracks.empty()) return Fail(c, sense::kInvalidFieldInCdb);
    int last = tracks.back()->number;
    // Start track 0xAA asks for the lead-out descriptor alone.
    if (startTrack > last && startTrack != 0xAA) return Fail(c, sense::kInvalidFieldInCdb);
    for (const TTrack* t : tracks) {
      if (startTrack == 0xAA || t->number < startTrack) continue;
      size_t at = r.Grow(8);
      // 0x10 puts ADR 1 in the upper nibble above the control bits.
      r[at + 1] = static_cast<uint8_t>(0x10 | ControlOf(*t));
      r[at + 2] = static_cast<uint8_t>(t->number);
      PutAddress(r.Data() + at + 4, t->start, msf);
    }
    size_t at = r.Grow(8);
    r[at + 1] = static_cast<uint8_t>(0x10 | ControlOf(*tracks.back()));
    r[at + 2] = 0xAA;
    // The lead-out sits at the end of the last closed track.
    PutAddress(r.Data() + at + 4, tracks.back()->End(), msf);
    r[2] = static_cast<uint8_t>(tracks.front()->number);
    r[3] = static_cast<uint8_t>(last);
  } else if (format == 1) {
    if (tracks.empty()) return Fail(c, sense::kInvalidFieldInCdb);
    // The first track of the last complete session (the last session holding closed tracks).
    int lastSession = 1;
    for (const TTrack* t : tracks) {
      // Sessions up to the larger of closedSessions and 1 count, so closed tracks with no closed
      // session still report session 1.
      if (t->session <= std::max(d.closedSessions, 1)) lastSession = std::max(lastSession, t->session);
    }
    const TTrack* first = tracks.front();
    for (const TTrack* t : tracks) {
      if (t->session == lastSession) {
        first = t;
        break;
      }
    }
    size_t at = r.Grow(8);
    r[at + 1] = static_cast<uint8_t>(0x10 | ControlOf(*first));
    r[at + 2] = static_cast<uint8_t>(first->number);
    PutAddress(r.Data() + at + 4, first->start, msf);
    r[2] = 1;
    r[3] = static_cast<uint8_t>(lastSession);
  } else if (format == 2) {
    if (!d.IsCd()) return Fail(c, sense::kInvalidFieldInCdb);
    if (tracks.empty() || d.closedSessions == 0) return Fail(c, sense::kInvalidFieldInCdb);
    // Each raw TOC descriptor is 11 bytes. Its PMIN, PSEC and PFRAME come straight from the
    // arguments, or from an LBA when usePMsf is set.
    auto point = [&](int session, uint8_t ctl, uint8_t pointNo, int64_t pAddress, bool usePMsf,
                     int pmin, int psec, int pframe) {
      size_t at = r.Grow(11);
      r[at] = static_cast<uint8_t>(session);
      r[at + 1] = static_cast<uint8_t>(0x10 | ctl);
      r[at + 3] = pointNo;
      if (usePMsf) {
        TMsf m = LbaToMsf(pAddress);
        pmin = m.minute;
        psec = m.second;
        pframe = m.frame;
      }
      r[at + 8] = static_cast<uint8_t>(pmin);
      r[at + 9] = static_cast<uint8_t>(psec);
      r[at + 10] = static_cast<uint8_t>(pframe);
      return at;
    };
    bool xa = false;
    for (const TTrack* t : tracks) xa = xa || (!t->audio && t->dataMode == 2);
    for (int s = 1; s <= d.closedSessions; ++s) {
      std::vector<const TTrack*> in;
      for (const TTrack* t : tracks) {
        if (t->session == s) in.push_back(t);
      }
      if (in.empty()) continue;
      // Point A0 gives the first track and the disc type, A1 the last track, and A2 the lead-out
      // start in MSF.
      point(s, ControlOf(*in.front()), 0xA0, 0, false, in.front()->number, xa ? 0x20 : 0x00, 0);
      point(s, ControlOf(*in.back()), 0xA1, 0, false, in.back()->number, 0, 0);
      point(s, ControlOf(*in.back()), 0xA2, in.back()->End(), true, 0, 0, 0);
      for (const TTrack* t : in) point(s, ControlOf(*t), static_cast<uint8_t>(t->number), t->start, true, 0, 0, 0);
      // Only the last closed session of a disc that is not finalized gets a B0 point.
      if (s == d.closedSessions && !d.finalized) {
        // B0: where the next session's program area may start, and the last
        // possible lead-out.
        size_t at = point(s, 0x05 << 0, 0xB0, d.capacity, true, 0, 0, 0);
        // Byte 1 becomes 0x50, putting ADR 5 in the upper nibble.
        r[at + 1] = 0x50;
        TMsf next = LbaToMsf(d.NextTrackStart());
        r[at + 4] = static_cast<uint8_t>(next.minute);
        r[at + 5] = static_cast<uint8_t>(next.second);
        r[at + 6] = static_cast<uint8_t>(next.frame);
        // Byte 7 carries the count of closed sessions.
        r[at + 7] = static_cast<uint8_t>(d.closedSessions);
      }
    }
    r[2] = 1;
    r[3] = static_cast<uint8_t>(d.closedSessions);
  } else if (format == 4) {
    if (!d.IsCd()) return Fail(c, sense::kInvalidFieldInCdb);
    r.Resize(28);
    r[4] = 0x50 | 0x01;  // indicative writing power, reference speed
    r[5] = 0x40;         // unrestricted use
    // Byte 6 adds 0x40 for CD-RW.
    r[6] = static_cast<uint8_t>(0x80 | (d.kind == TMediaKind::kCdRw ? 0x40 : 0) | 0x04);
    r[8] = kAtipLeadInMinute;
    r[9] = kAtipLeadInSecond;
    r[10] = kAtipLeadInFrame;
    // The last possible lead-out is the capacity in MSF.
    TMsf leadOut = LbaToMsf(d.capacity);
    r[12] = static_cast<uint8_t>(leadOut.minute);
    r[13] = static_cast<uint8_t>(leadOut.second);
    r[14] = static_cast<uint8_t>(leadOut.frame);
  } else if (format == 5) {
    if (!d.IsCd()) return Fail(c, sense::kInvalidFieldInCdb);
    // Format 5 returns the stored 18-byte packs back to back after the 4-byte header, and only the
    // header for a disc without CD-Text.
    AppendCdText(r, d);
  } else {
    return Fail(c, sense::kInvalidFieldInCdb);
  }
  // The length field counts every byte after itself.
  Put16(r.Data(), static_cast<uint32_t>(r.Size() - 2));
  Reply(c, r, allocation);
}

void TVirtualDrive::ReadCapacity(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  int64_t blocks = 0;
  if (d.IsOverwritable()) {
    blocks = d.formatted ? d.formattedBlocks : d.capacity;
  } else {
    // Sequential media count the highest end of closed tracks and the NWA of written open ones.
    for (const TTrack& t : d.tracks) {
      if (t.state == TTrackState::kClosed) blocks = std::max(blocks, t.End());
      else if (t.written > 0) blocks = std::max(blocks, t.Nwa());
    }
  }
  TReply r(8);
  // READ CAPACITY gives the last LBA, so 1002 blocks report 1001, and an empty disc reports 0.
  Put32(r.Data(), static_cast<uint32_t>(std::max<int64_t>(blocks - 1, 0)));
  Put32(r.Data() + 4, 2048);
  Reply(c, r, 8);
}

void TVirtualDrive::ReadFormatCapacities(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  TReply r(4);
  // Each descriptor holds a block count, a type byte (a format type shifted left by 2, or a
  // descriptor type) and a 24-bit parameter.
  auto descriptor = [&](int64_t blocks, uint8_t typeByte, uint32_t parameter) {
    size_t at = r.Grow(8);
    Put32(r.Data() + at, static_cast<uint32_t>(blocks));
    r[at + 4] = typeByte;
    Put24(r.Data() + at + 5, parameter);
  };
  switch (d.kind) {
    case TMediaKind::kDvdPlusRw:
      // The first descriptor is the current capacity, with type 2 when formatted and 1 when not.
      descriptor(d.formatted ? d.formattedBlocks : d.capacity, d.formatted ? 2 : 1, 2048);
      descriptor(d.capacity, 0x26 << 2, 0);
      break;
    case TMediaKind::kDvdRw:
      descriptor(d.restrictedOverwrite ? d.formattedBlocks : d.capacity, d.restrictedOverwrite ? 2 : 1, 2048);
      descriptor(d.capacity, 0x10 << 2, 16);
      descriptor(d.capacity, 0x15 << 2, 16);
      if (d.restrictedOverwrite) descriptor(d.capacity, 0x13 << 2, 16);
      break;
    case TMediaKind::kDvdRam:
      descriptor(d.formatted ? d.formattedBlocks : d.capacity, d.formatted ? 2 : 1, 2048);
      descriptor(d.capacity, 0x00 << 2, 2048);
      break;
    case TMediaKind::kBdRe:
      // An unformatted BD-RE reports kBdReDefaultFormatted as its current capacity.
      descriptor(d.formatted ? d.formattedBlocks : kBdReDefaultFormatted, d.formatted ? 2 : 1, 2048);
      descriptor(kBdReDefaultFormatted, 0x00 << 2, 0);
      descriptor(kBdReDefaultFormatted, 0x30 << 2, 0);
      descriptor(d.capacity, 0x31 << 2, 0);
      break;
    default:
      // Other kinds report type 3 with their capacity.
      descriptor(d.capacity, 3, 2048);
      break;
  }
  // Byte 3 gives the list length without the 4-byte header.
  r[3] = static_cast<uint8_t>(r.Size() - 4);
  Reply(c, r, Get16(c.cdb + 7));
}

void TVirtualDrive::ReadDvdStructure(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = ViewDisc();
  // The format code is in byte 7 and the allocation length in bytes 8-9.
  int format = c.cdb[7];
  size_t allocation = Get16(c.cdb + 8);
  if (d.Family() != TMediaFamily::kDvd) return Fail(c, kCannotReadIncompatible);
  TReply r(4);
  if (format == 0x00) {
    r.Resize(4 + 2048);
    uint8_t book = 0x01;
    switch (d.kind) {
      case TMediaKind::kDvdRam: book = 0x11; break;
      case TMediaKind::kDvdR: book = 0x25; break;
      case TMediaKind::kDvdRw: book = 0x32; break;
      case TMediaKind::kDvdPlusRw: book = 0x92; break;
      case TMediaKind::kDvdPlusR: book = 0xA1; break;
      case TMediaKind::kDvdPlusRDl: book = 0xE1; break;
      default: break;
    }
    r[4] = book;
    r[5] = 0x0F;  // 120 mm, no maximum rate
    bool dl = d.kind == TMediaKind::kDvdPlusRDl;
    r[6] = static_cast<uint8_t>((dl ? 0x21 : 0x01) | (d.Info().writeOnce ? 0x02 : 0x04));
    Put32(r.Data() + 8, 0x030000);
    // The data area runs from 0x030000 to 0x030000 + capacity - 1.
    Put32(r.Data() + 12, static_cast<uint32_t>(0x030000 + d.capacity - 1));
  } else if (format == 0x20) {
    if (d.kind != TMediaKind::kDvdPlusRDl) return Fail(c, sense::kInvalidFieldInCdb);
    r.Resize(12);
    // Layer 0 size is the value set by SEND DVD STRUCTURE, or else half the capacity.
    Put32(r.Data() + 8, static_cast<uint32_t>(d.layerBreak > 0 ? d.layerBreak : d.capacity / 2));
  } else if (format == 0xFF) {
    const uint8_t list[] = {0x00, 0x40, 0x08, 0x04, 0x20, 0xC0, 0x00, 0x0C, 0xFF, 0x40, 0x00, 0x04};
    r.Append(list, sizeof(list));
  } else {
    return Fail(c, sense::kInvalidFieldInCdb);
  }
  // The length field counts every byte after itself.
  Put16(r.Data(), static_cast<uint32_t>(r.Size() - 2));
  Reply(c, r, allocation);
}

}  // namespace qmk::vrecorder
