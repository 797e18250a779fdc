// WRITE(10)/(12), SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, RESERVE TRACK and
// SEND CUE SHEET: the recording rules of sequential and overwritable media.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

// Raw CD sector size; audio and the raw cue forms move this many bytes per sector.
constexpr size_t kCdRaw = 2352;
// User data of a mode 1 sector and of every DVD/BD block.
constexpr size_t kUserBlock = 2048;

// Packs 0..99 into two decimal digits, e.g. 47 becomes 0x47, as the MSF header fields need.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// A CD data sector as the drive lays it down: sync, header, user data; the
// error correction bytes are left zero.
void BuildDataSlot(int64_t lba, uint8_t mode, const uint8_t* user, const uint8_t* subheader,
                   uint8_t* slot) {
  std::memset(slot, 0, kCdRaw);
  slot[0] = 0x00;
  std::memset(slot + 1, 0xFF, 10);
  slot[11] = 0x00;
  // The header carries the sector's own address, so lba -150 gives 00:00:00 and lba 0 gives
  // 00:02:00.
  TMsf m = LbaToMsf(lba);
  slot[12] = Bcd(m.minute);
  slot[13] = Bcd(m.second);
  slot[14] = Bcd(m.frame);
  slot[15] = mode;
  // Mode 1 puts user data right after the 16-byte header; any other mode is laid out as mode 2,
  // with the 4-byte subheader written twice and the data at offset 24.
  if (mode == 1) {
    std::memcpy(slot + 16, user, kUserBlock);
  } else {
    std::memcpy(slot + 16, subheader, 4);
    std::memcpy(slot + 20, subheader, 4);
    std::memcpy(slot + 24, user, kUserBlock);
  }
}

// Bytes the host sends per sector of a cue sheet data form; 0 when the drive
// generates the sector itself.
size_t CueFormBytes(uint8_t form) {
  // Only the low six bits pick the form; the upper bits are ignored here.
  switch (form & 0x3F) {
    case 0x00: return kCdRaw;
    case 0x10: return kUserBlock;
    case 0x11: return kCdRaw;
    default: return 0;  // 01h audio silence, 14h mode 1 zeros
  }
}

// The five forms SendCueSheet accepts, also judged on the low six bits only.
bool CueFormValid(uint8_t form) {
  uint8_t f = form & 0x3F;
  return f == 0x00 || f == 0x01 || f == 0x10 || f == 0x11 || f == 0x14;
}

// SendCueSheet only builds ranges in rising LBA order, so the last range starting at or before lba
// wins. An address before the first range takes the first range's form, and an empty cue gives 0.
// E.g. ranges {-150: 0x01, 0: 0x10} give 0x01 at -1 and 0x10 at 500.
uint8_t CueFormAt(const TDisc& d, int64_t lba) {
  uint8_t form = d.cue.empty() ? 0 : d.cue.front().dataForm;
  for (const TCueRange& r : d.cue) {
    if (r.lba <= lba) form = r.dataForm;
  }
  return form;
}

// Marks one disc-at-once sector as written and moves the cursor past it.
void AdvanceDao(TDisc& d, int64_t sector) {
  // Sectors in a track's pregap (before its start) move the cursor but are not counted as written.
  // written is the distance to the furthest sector seen, e.g. a track starting at 0 reaches
  // written 10 at sector 9.
  int i = d.TrackIndexOf(sector);
  if (i >= 0 && sector >= d.tracks[static_cast<size_t>(i)].start) {
    TTrack& t = d.tracks[static_cast<size_t>(i)];
    t.written = std::max(t.written, sector - t.start + 1);
  }
  d.daoCursor = sector + 1;
}

// Sectors the drive generates itself (silence, zero data) follow on by themselves.
void SkipGeneratedSectors(TDisc& d) {
  while (d.daoCursor < d.leadOutStart && CueFormBytes(CueFormAt(d, d.daoCursor)) == 0) AdvanceDao(d, d.daoCursor);
}

}  // namespace

// Routes by medium and mode: overwritable media, the disc-at-once lead-in and the disc-at-once
// program area each have their own path. What remains is incremental recording on sequential
// media, which appends to a writable track or opens a new one at the invisible track's start.
void TVirtualDrive::Write(TCmd& c, int64_t lba, uint32_t blocks) {
  if (!RequireMedium(c)) return;
  TDisc& d = Disc();
  if (blocks == 0) return;
  if (d.IsOverwritable()) return WriteOverwritable(c, lba, blocks);
  // Addresses below -150 lie before the program area, so under disc-at-once they go to the lead-in
  // writer.
  if (d.DaoActive() && lba < -150) return WriteLeadIn(c, lba, blocks);
  if (d.DaoActive()) return WriteDao(c, lba, blocks);
  if (d.finalized) return Fail(c, sense::kInvalidAddressForWrite);

  bool dvdMinus = d.kind == TMediaKind::kDvdR || d.kind == TMediaKind::kDvdRw;
  if (d.IsCd() && WriteType() == 2) return Fail(c, sense::kCommandSequenceError);  // SAO needs a cue sheet
  // A DVD-R/RW flagged daoOnly accepts only write type 2, while a CD in write type 2 is refused
  // here.
  if (dvdMinus && d.daoOnly && WriteType() != 2) return Fail(c, sense::kIllegalModeForTrack);

  // Block type from page 05: 0 on CD selects raw 2352-byte audio blocks, any other value makes the
  // host send 2048-byte user blocks, and 10 makes CD data tracks mode 2.
  uint8_t blockType = state_.page05[4] & 0x0F;
  bool audio = d.IsCd() && blockType == 0;
  size_t blockBytes = audio ? kCdRaw : kUserBlock;
  // The host buffer must hold every block, e.g. 16 audio blocks need 37632 bytes.
  if (c.dataLength < blockBytes * blocks || !c.data) return Fail(c, sense::kInvalidFieldInCdb);

  // A negative index means no writable track covers lba; the only other accepted address is the
  // invisible track's start, where a new track is opened.
  int index = d.WritableTrackAt(lba);
  if (index < 0) {
    if (!d.HasInvisibleTrack() || lba != d.NextTrackStart()) return Fail(c, sense::kInvalidAddressForWrite);
    // Disc-at-once on DVD-R writes into the track reserved for it.
    if (dvdMinus && WriteType() == 2) return Fail(c, sense::kCommandSequenceError);
    // A CD holds at most 99 tracks.
    if (d.IsCd() && d.tracks.size() >= 99) return Fail(c, sense::kNoMoreTrackReservations);
    TTrack& t = d.StartTrack();
    t.audio = audio;
    t.control = audio ? static_cast<uint8_t>(state_.page05[3] & 0x0B) : 0x04;
    t.dataMode = d.IsCd() && blockType == 10 ? 2 : 1;
    index = static_cast<int>(d.tracks.size()) - 1;
  }
  TTrack& t = d.tracks[static_cast<size_t>(index)];
  // A CD track keeps the type of its first write; switching between audio and data inside one
  // track is refused.
  if (d.IsCd() && t.written > 0 && t.audio != audio) return Fail(c, sense::kIllegalModeForTrack);
  // A reserved track ends at its reservation, otherwise at disc capacity; e.g. start 1000 with 500
  // reserved accepts lba + blocks up to 1500.
  int64_t limit = t.reserved > 0 ? t.start + t.reserved : d.capacity;
  if (lba + blocks > limit) return Fail(c, sense::kLbaOutOfRange);

  // Faults: a failing block, or the medium leaving the drive.
  TFaults& f = state_.faults;
  uint32_t good = blocks;
  // An injected error LBA inside the request splits it: the blocks before it are stored and
  // counted, then the command fails with the configured sense. E.g. lba 100, 10 blocks, error at
  // 104 gives good = 4.
  bool failAt = f.writeErrorLba >= 0 && f.writeErrorLba >= lba && f.writeErrorLba < lba + blocks;
  if (failAt) good = static_cast<uint32_t>(f.writeErrorLba - lba);
  // removeAfterWrites counts down once per write; at 0 it ejects the medium on this write and
  // becomes -1 so this happens only once. Negative values leave it off.
  if (f.removeAfterWrites == 0) {
    f.removeAfterWrites = -1;
    state_.trayOpen = true;
    shadow_.reset();
    MarkDirty();
    return Fail(c, sense::kMediumNotPresent);
  }
  if (f.removeAfterWrites > 0) {
    --f.removeAfterWrites;
    MarkDirty();
  }

  // In test-write mode nothing is stored, but the track length, buffer fill and saved state still
  // advance as for a real write.
  bool simulate = TestWrite();
  if (!simulate && good > 0) {
    bool ok;
    if (!d.IsCd()) {
      ok = store_.WriteSlots(d, lba, 0, c.data, kUserBlock, good);
    } else if (audio) {
      ok = store_.WriteSlots(d, lba, 0, c.data, kCdRaw, good);
    } else {
      // CD data blocks arrive as 2048 bytes each but are stored as full raw slots, so each is
      // wrapped with its header, taking the mode 2 subheader from offset 48 of page 05.
      std::vector<uint8_t> slots(kCdRaw * good);
      for (uint32_t i = 0; i < good; ++i) {
        BuildDataSlot(lba + i, t.dataMode, c.data + i * kUserBlock, state_.page05.data() + 48,
                      slots.data() + i * kCdRaw);
      }
      ok = store_.WriteSlots(d, lba, 0, slots.data(), kCdRaw, good);
    }
    if (!ok) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
  }
  // written advances only after the store succeeded and before the injected failure is reported,
  // so the partial write is kept.
  t.written += good;
  FillBuffer(good * blockBytes);
  MarkDirty();
  if (failAt) return Fail(c, f.writeErrorSense);
  // The full request is reported as transferred only when no block failed.
  c.result.transferred = blocks * blockBytes;
}

// Random-access media: any formatted LBA can be rewritten, and highWater keeps the end of the
// furthest block ever written.
void TVirtualDrive::WriteOverwritable(TCmd& c, int64_t lba, uint32_t blocks) {
  TDisc& d = Disc();
  // Only DVD+RW may be written unformatted; this write formats the whole capacity at once and sets
  // bgFormat to 1, which closing later moves to 3.
  if (!d.formatted) {
    if (d.kind != TMediaKind::kDvdPlusRw) return Fail(c, sense::kMediumNotFormatted);
    // A blank DVD+RW starts its background format on the first write.
    d.formatted = true;
    d.formattedBlocks = d.capacity;
    d.bgFormat = 1;
  }
  // Writes must lie inside the formatted area, e.g. 1000 formatted blocks accept lba 990 with 10
  // blocks but not with 11.
  if (lba < 0 || lba + blocks > d.formattedBlocks) return Fail(c, sense::kLbaOutOfRange);
  // Restricted overwrite only rewrites whole 32 KiB ECC blocks.
  if (d.kind == TMediaKind::kDvdRw && (lba % 16 != 0 || blocks % 16 != 0))
    return Fail(c, sense::kInvalidAddressForWrite);
  if (c.dataLength < kUserBlock * blocks || !c.data) return Fail(c, sense::kInvalidFieldInCdb);
  TFaults& f = state_.faults;
  uint32_t good = blocks;
  bool failAt = f.writeErrorLba >= 0 && f.writeErrorLba >= lba && f.writeErrorLba < lba + blocks;
  if (failAt) good = static_cast<uint32_t>(f.writeErrorLba - lba);
  // Same one-shot ejection and error splitting as in Write.
  if (f.removeAfterWrites == 0) {
    f.removeAfterWrites = -1;
    state_.trayOpen = true;
    MarkDirty();
    return Fail(c, sense::kMediumNotPresent);
  }
  if (f.removeAfterWrites > 0) --f.removeAfterWrites;
  if (good > 0 && !store_.WriteSlots(d, lba, 0, c.data, kUserBlock, good))
    return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
  // highWater moves only by the blocks actually stored.
  d.highWater = std::max<int64_t>(d.highWater, lba + good);
  FillBuffer(good * kUserBlock);
  MarkDirty();
  if (failAt) return Fail(c, f.writeErrorSense);
  c.result.transferred = blocks * kUserBlock;
}

// Disc-at-once program area: the host must send sectors strictly in order starting at daoCursor,
// each sized by the cue sheet range it falls in.
void TVirtualDrive::WriteDao(TCmd& c, int64_t lba, uint32_t blocks) {
  TDisc& d = Disc();
  // The lead-in announced by the cue sheet comes first.
  if (lba != d.daoCursor || d.leadInText.Pending()) return Fail(c, sense::kInvalidAddressForWrite);
  if (lba + blocks > d.leadOutStart) return Fail(c, sense::kLbaOutOfRange);
  // The cue sheet decides each sector's size.
  size_t need = 0;
  // The whole request is sized before anything is stored, so a sector the drive generates itself,
  // or a short buffer, fails the command with nothing written. E.g. three sectors in a 0x10 range
  // need 6144 bytes, in a 0x00 range 7056.
  for (uint32_t i = 0; i < blocks; ++i) {
    size_t n = CueFormBytes(CueFormAt(d, lba + i));
    if (n == 0) return Fail(c, sense::kInvalidAddressForWrite);  // the drive writes those itself
    need += n;
  }
  if (c.dataLength < need || !c.data) return Fail(c, sense::kInvalidFieldInCdb);
  TFaults& f = state_.faults;
  if (f.removeAfterWrites == 0) {
    f.removeAfterWrites = -1;
    state_.trayOpen = true;
    shadow_.reset();
    MarkDirty();
    return Fail(c, sense::kMediumNotPresent);
  }
  if (f.removeAfterWrites > 0) --f.removeAfterWrites;
  bool simulate = TestWrite();
  const uint8_t* p = c.data;
  std::vector<uint8_t> slot(kCdRaw);
  for (uint32_t i = 0; i < blocks; ++i) {
    int64_t sector = lba + i;
    // The injected error LBA stops the run at that sector; earlier sectors of this request stay
    // stored and counted, and MarkDirty keeps that progress.
    if (f.writeErrorLba >= 0 && sector == f.writeErrorLba) {
      MarkDirty();
      return Fail(c, f.writeErrorSense);
    }
    uint8_t form = CueFormAt(d, sector) & 0x3F;
    size_t n = CueFormBytes(form);
    if (!simulate) {
      bool ok;
      // Form 0x10 sectors arrive as 2048-byte user data and are stored as mode 1 raw slots; the
      // raw forms are stored exactly as sent.
      if (form == 0x10) {
        BuildDataSlot(sector, 1, p, state_.page05.data() + 48, slot.data());
        ok = store_.WriteSlots(d, sector, 0, slot.data(), kCdRaw, 1);
      } else {
        ok = store_.WriteSlots(d, sector, 0, p, kCdRaw, 1);
      }
      if (!ok) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
    }
    // p moves by what the host sent for this sector, not by the slot size.
    p += n;
    AdvanceDao(d, sector);
  }
  // Skipping generated sectors leaves the cursor on the next sector the host must send, so the
  // next WRITE's address check matches.
  SkipGeneratedSectors(d);
  FillBuffer(need);
  // When the cursor reaches the lead-out, the session is closed; a value of 3 in the top two bits
  // of page 05 byte 3 leaves room for another session.
  if (d.daoCursor >= d.leadOutStart) {
    // The last sector is in: the drive writes the lead-out and the session is done.
    d.CloseSession((state_.page05[3] >> 6) == 3);
  }
  MarkDirty();
  c.result.transferred = need;
}

void TVirtualDrive::SynchronizeCache(TCmd& c) {
  if (!RequireMedium(c)) return;
  FlushBuffer();
  // With bit 1 of CDB byte 1 set, an operation reporting kLongWriteInProgress is started after the
  // flush.
  if (c.cdb[1] & 0x02) StartOperation(sense::kLongWriteInProgress, 1);
  TDisc& d = Disc();
  // Disc-at-once on DVD-R: once the reserved track is full the drive closes the disc.
  bool dvdMinus = d.kind == TMediaKind::kDvdR || (d.kind == TMediaKind::kDvdRw && !d.restrictedOverwrite);
  // On DVD-R, and on DVD-RW outside restricted overwrite, write type 2 closes the session once the
  // last track has filled its reservation.
  if (dvdMinus && WriteType() == 2 && d.HasOpenSession()) {
    const TTrack& t = d.tracks.back();
    if (t.reserved > 0 && t.written >= t.reserved) {
      d.CloseSession(false);
      MarkDirty();
    }
  }
}

void TVirtualDrive::CloseTrackSession(TCmd& c) {
  if (!RequireMedium(c)) return;
  // The function code is the low three bits of CDB byte 2 and the track number is bytes 4–5;
  // buffered data is flushed before anything closes.
  int function = c.cdb[2] & 0x07;
  int number = Get16(c.cdb + 4);
  FlushBuffer();
  TDisc& d = Disc();
  // Overwritable media have nothing to close: function 1 is a no-op, function 0 is accepted only
  // on DVD+RW and BD-RE, and functions 2 and 3 move a running background format (1) to 3 on those
  // two kinds. Other codes fail.
  if (d.IsOverwritable()) {
    if (function == 1) return;
    if (function == 0 && (d.kind == TMediaKind::kDvdPlusRw || d.kind == TMediaKind::kBdRe)) return;  // quick stop
    if (function == 2 || function == 3) {
      if ((d.kind == TMediaKind::kDvdPlusRw || d.kind == TMediaKind::kBdRe) && d.bgFormat == 1) {
        d.bgFormat = 3;
        MarkDirty();
      }
      return;
    }
    return Fail(c, sense::kInvalidFieldInCdb);
  }
  // A disc-at-once session closes itself when its last sector is written, so explicit closing is
  // refused while it runs.
  if (d.DaoActive()) return Fail(c, sense::kCommandSequenceError);
  bool plusR = d.kind == TMediaKind::kDvdPlusR || d.kind == TMediaKind::kDvdPlusRDl;
  switch (function) {
    case 1: {
      // Numbers run 1..TrackCount; a number past the stored tracks names the invisible track.
      if (number < 1 || number > d.TrackCount()) return Fail(c, sense::kInvalidFieldInCdb);
      if (number > static_cast<int>(d.tracks.size())) return;  // the invisible track: nothing to close
      TTrack& t = d.tracks[static_cast<size_t>(number - 1)];
      if (t.state == TTrackState::kClosed) return;
      // Only the last track may be dropped, and only when it holds no data and no reservation.
      if (t.written == 0 && t.reserved == 0 && number == static_cast<int>(d.tracks.size())) {
        d.tracks.pop_back();  // an empty track never reached the medium
      } else {
        d.CloseTrack(t);
      }
      MarkDirty();
      return;
    }
    case 2: {
      if (d.tracks.empty()) return Fail(c, sense::kCommandSequenceError);
      if (!d.HasOpenSession()) return;
      // Room for another session is always left on DVD+R and BD; on other media it follows the top
      // two bits of page 05 byte 3.
      bool allowNext = plusR || d.Family() == TMediaFamily::kBd || (state_.page05[3] >> 6) == 3;
      d.CloseSession(allowNext);
      MarkDirty();
      return;
    }
    case 5:
    case 6: {
      // Function 5 finalizes DVD+R and DVD+R DL, function 6 DVD+R DL and BD-R. Either needs at
      // least one track and closes any open session before marking the disc finalized.
      bool ok = (function == 5 && plusR) || (function == 6 && (d.kind == TMediaKind::kDvdPlusRDl || d.kind == TMediaKind::kBdR));
      if (!ok) return Fail(c, sense::kInvalidFieldInCdb);
      if (d.tracks.empty()) return Fail(c, sense::kCommandSequenceError);
      if (d.HasOpenSession()) d.CloseSession(false);
      d.finalized = true;
      MarkDirty();
      return;
    }
    default:
      return Fail(c, sense::kInvalidFieldInCdb);
  }
}

// Reserves by size only: the reservation opens a new track at the invisible track's start, taking
// its audio/data type from page 05 as a first write would.
void TVirtualDrive::ReserveTrack(TCmd& c) {
  if (!RequireMedium(c)) return;
  if (c.cdb[1] & 0x01) return Fail(c, sense::kInvalidFieldInCdb);  // reservation by address not offered
  // Size in blocks from CDB bytes 5–8.
  int64_t size = Get32(c.cdb + 5);
  TDisc& d = Disc();
  if (d.IsOverwritable() || d.DaoActive()) return Fail(c, sense::kCommandSequenceError);
  if (!d.HasInvisibleTrack()) return Fail(c, sense::kCommandSequenceError);
  if (size == 0) return Fail(c, sense::kInvalidFieldInCdb);
  if (d.IsCd() && d.tracks.size() >= 99) return Fail(c, sense::kNoMoreTrackReservations);
  // DVD sizes are passed through AlignUp with 16 and BD sizes with 32 before the capacity check.
  if (d.Family() == TMediaFamily::kDvd) size = AlignUp(size, 16);
  if (d.Family() == TMediaFamily::kBd) size = AlignUp(size, 32);
  if (d.NextTrackStart() + size > d.capacity) return Fail(c, sense::kInvalidFieldInCdb);
  TTrack& t = d.StartTrack();
  t.reserved = size;
  t.state = TTrackState::kReserved;
  uint8_t blockType = state_.page05[4] & 0x0F;
  t.audio = d.IsCd() && blockType == 0;
  t.control = t.audio ? static_cast<uint8_t>(state_.page05[3] & 0x0B) : 0x04;
  t.dataMode = d.IsCd() && blockType == 10 ? 2 : 1;
  MarkDirty();
}

// Accepted only on a CD in write type 2 before any track exists. It parses the cue sheet, builds
// the tracks with their reservations and the form ranges, and points daoCursor at the first
// sector, after which WriteDao takes over.
void TVirtualDrive::SendCueSheet(TCmd& c) {
  if (!RequireMedium(c)) return;
  size_t length = Get24(c.cdb + 6);
  const uint8_t* list = nullptr;
  if (!ParameterList(c, length, &list)) return;
  TDisc& d = Disc();
  if (!d.IsCd() || WriteType() != 2) return Fail(c, sense::kCommandSequenceError);
  if (!d.tracks.empty() || d.DaoActive()) return Fail(c, sense::kCommandSequenceError);
  // Entries are 8 bytes each, and at least three are needed: lead-in, one track, lead-out.
  if (length % 8 != 0 || length < 24) return Fail(c, sense::kParameterListLengthError);

  struct TEntry {
    uint8_t ctl;
    int tno;
    int index;
    uint8_t form;
    int64_t lba;
  };
  std::vector<TEntry> entries;
  for (size_t at = 0; at < length; at += 8) {
    const uint8_t* e = list + at;
    // The low four bits of byte 0 pick the entry kind; the upper four become the control bits.
    int adr = e[0] & 0x0F;
    if (adr == 2 || adr == 3) continue;  // catalogue number and ISRC entries
    if (adr != 1) return Fail(c, sense::kInvalidFieldInParameterList);
    // Bytes 5–7 are minute, second and frame; seconds must be below 60 and frames below 75. E.g.
    // 00:02:00 gives LBA 0.
    if (e[6] >= 60 || e[7] >= 75) return Fail(c, sense::kInvalidFieldInParameterList);
    entries.push_back({static_cast<uint8_t>(e[0] >> 4), e[1], e[2], e[3], MsfToLba(e[5], e[6], e[7])});
  }
  auto bad = [&]() { Fail(c, sense::kInvalidFieldInParameterList); };
  // The first kept entry must be track 0 and the last track 0xAA; the entries between them
  // describe the tracks.
  if (entries.size() < 3 || entries.front().tno != 0 || entries.back().tno != 0xAA) return bad();
  std::vector<TTrack> tracks;
  std::vector<int64_t> firstIndex;  // where each track's first index (0 or 1) begins
  std::vector<TCueRange> ranges;
  // previous starts at -151 so that track 1's required first entry at -150 passes the strictly
  // rising check.
  int64_t previous = -151;
  for (size_t i = 1; i + 1 < entries.size(); ++i) {
    const TEntry& e = entries[i];
    if (!CueFormValid(e.form) || e.lba <= previous || e.index > 99) return bad();
    // Forms below 0x10 are audio; control bit 0x04 must be clear for audio and set for data.
    bool audioForm = (e.form & 0x3F) < 0x10;
    if (audioForm == ((e.ctl & 0x04) != 0)) return bad();
    previous = e.lba;
    if (tracks.empty() || tracks.back().number != e.tno) {
      // Tracks must appear in order 1, 2, ..., and each must open with index 0 or 1.
      if (e.tno != static_cast<int>(tracks.size()) + 1 || e.tno > 99 || e.index > 1) return bad();
      if (tracks.empty() && e.lba != -150) return bad();  // track 1's pregap opens the program area
      TTrack t;
      t.number = e.tno;
      t.session = 1;
      t.start = INT64_MIN;
      t.state = TTrackState::kReserved;
      t.audio = audioForm;
      t.control = e.ctl;
      tracks.push_back(t);
      firstIndex.push_back(e.lba);
    }
    // Index 1 is where the track starts, and everything from its first index up to there is
    // pregap. E.g. index 0 at -150 and index 1 at 0 give start 0 and pregap 150.
    if (e.index == 1) {
      if (tracks.back().start != INT64_MIN) return bad();
      tracks.back().start = e.lba;
      tracks.back().pregap = e.lba - firstIndex.back();
    }
    // Every entry, track or index, opens a range whose form lasts until the next entry.
    ranges.push_back({e.lba, e.form});
  }
  for (const TTrack& t : tracks) {
    if (t.start == INT64_MIN) return bad();  // every track needs index 1
  }
  const TEntry& leadOut = entries.back();
  if (leadOut.lba <= previous || leadOut.lba > d.capacity) return bad();
  for (size_t i = 0; i < tracks.size(); ++i) {
    // A track reserves up to the next track's first index, or up to the lead-out for the last
    // track. E.g. track 1 starting at 0, with track 2's index 0 at 10000, reserves 10000 blocks.
    int64_t end = i + 1 < tracks.size() ? tracks[i + 1].start - tracks[i + 1].pregap : leadOut.lba;
    tracks[i].reserved = end - tracks[i].start;
    if (tracks[i].reserved <= 0) return bad();
  }
  d.tracks = tracks;
  d.cue = ranges;
  // The lead-in entry's form sets what lead-in is still pending; WriteDao refuses program sectors
  // until it is no longer pending.
  d.leadInText = LeadInFromCueForm(entries.front().form);
  // daoCursor starts at track 1's first sector, -150, and then skips any generated range there,
  // such as pregap silence.
  d.daoCursor = ranges.front().lba;
  d.leadOutStart = leadOut.lba;
  SkipGeneratedSectors(d);
  MarkDirty();
  c.result.transferred = length;
}

}  // namespace qmk::vrecorder
