// READ(10)/(12) for user data and READ CD for audio and raw data sectors.
#include <cstring>
#include <vector>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

constexpr size_t kCdRaw = 2352;
constexpr size_t kUserBlock = 2048;
constexpr size_t kFormattedQ = 16;

uint8_t Bcd(int64_t value) { return static_cast<uint8_t>((value / 10 % 10) << 4 | (value % 10)); }

void PutMsfBcd(uint8_t* out, int64_t frames) {
  out[0] = Bcd(frames / 4500);
  out[1] = Bcd(frames / 75 % 60);
  out[2] = Bcd(frames % 75);
}

// The Q sub-channel of `sector` as READ CD returns it formatted: control and
// ADR 1, track, index (0 in the pause before a track's index 1), the time
// within the track (counting down to index 1 in the pause), the absolute
// time, and the CRC the disc carries (CCITT, inverted).
void FormattedQ(const TDisc& d, int64_t sector, uint8_t* q) {
  std::memset(q, 0, kFormattedQ);
  const TTrack* track = nullptr;
  for (const TTrack& t : d.tracks)
    if (sector >= t.start - t.pregap) track = &t;
  if (!track) return;
  const bool pause = sector < track->start;
  q[0] = static_cast<uint8_t>(track->control << 4 | 0x01);
  q[1] = Bcd(track->number);
  q[2] = pause ? 0 : 1;
  PutMsfBcd(q + 3, pause ? track->start - sector : sector - track->start);
  PutMsfBcd(q + 7, sector + 150);
  uint16_t crc = 0;
  for (int i = 0; i < 10; ++i) {
    crc ^= static_cast<uint16_t>(q[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = static_cast<uint16_t>(~crc);
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc);
}

}  // namespace

void TVirtualDrive::Read(TCmd& c, int64_t lba, uint32_t blocks) {
  if (!RequireMedium(c)) return;
  const TDisc& d = state_.disc;
  if (d.IsOverwritable() && !d.formatted) return Fail(c, sense::kMediumNotFormatted);
  if (blocks == 0) return;
  if (c.dataLength < kUserBlock * blocks || !c.data) return Fail(c, sense::kInvalidFieldInCdb);
  const TFaults& f = state_.faults;
  for (uint32_t i = 0; i < blocks; ++i) {
    int64_t sector = lba + i;
    if (sector < 0 || !d.IsRecorded(sector)) {
      // Run-out and padding blocks exist on the disc but hold nothing readable.
      int t = d.TrackIndexOf(sector);
      if (sector >= 0 && t >= 0 && sector >= d.tracks[static_cast<size_t>(t)].start)
        return Fail(c, sense::kUnrecoveredReadError);
      return Fail(c, sense::kLbaOutOfRange);
    }
    if (f.readErrorLba >= 0 && sector == f.readErrorLba) return Fail(c, f.readErrorSense);
    if (d.IsCd()) {
      const TTrack& t = d.tracks[static_cast<size_t>(d.TrackIndexOf(sector))];
      if (t.audio) return Fail(c, sense::kIllegalModeForTrack);
      size_t offset = t.dataMode == 2 ? 24 : 16;
      if (!store_.ReadSlots(d, sector, offset, c.data + i * kUserBlock, kUserBlock, 1))
        return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
    }
  }
  if (!d.IsCd() && !store_.ReadSlots(d, lba, 0, c.data, kUserBlock, blocks))
    return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
  c.result.transferred = blocks * kUserBlock;
}

void TVirtualDrive::ReadCd(TCmd& c) {
  if (!RequireMedium(c)) return;
  const TDisc& d = state_.disc;
  int expected = (c.cdb[1] >> 2) & 0x07;
  int64_t lba = static_cast<int32_t>(Get32(c.cdb + 2));
  uint32_t blocks = Get24(c.cdb + 6);
  uint8_t select = c.cdb[9];
  // Sub-channel: none, or the formatted Q (16 bytes after each sector).
  const uint8_t subChannel = c.cdb[10] & 0x07;
  if (subChannel != 0 && subChannel != 0x02) return Fail(c, sense::kInvalidFieldInCdb);
  if (!d.IsCd()) return Fail(c, TSense{kKeyIllegalRequest, 0x30, 0x02});
  if (expected > 5) return Fail(c, sense::kInvalidFieldInCdb);
  if (blocks == 0) return;
  if (select == 0 && subChannel == 0) return;  // nothing selected: no data moves
  const TFaults& f = state_.faults;
  std::vector<uint8_t> slot(kCdRaw);
  size_t out = 0;
  for (uint32_t i = 0; i < blocks; ++i) {
    int64_t sector = lba + i;
    if (sector < 0 || !d.IsRecorded(sector)) return Fail(c, sense::kLbaOutOfRange);
    if (f.readErrorLba >= 0 && sector == f.readErrorLba) return Fail(c, f.readErrorSense);
    const TTrack& t = d.tracks[static_cast<size_t>(d.TrackIndexOf(sector))];
    // Expected sector type: 1 CD-DA, 2 mode 1, 3 mode 2 formless, 4 mode 2 form 1, 5 form 2.
    bool matches = expected == 0 || (expected == 1 && t.audio) ||
                   (expected == 2 && !t.audio && t.dataMode == 1) ||
                   ((expected == 3 || expected == 4) && !t.audio && t.dataMode == 2);
    if (!matches) return Fail(c, sense::kIllegalModeForTrack);
    const bool read = t.audio ? ReadAudioSector(d, sector, slot.data())
                              : store_.ReadSlots(d, sector, 0, slot.data(), kCdRaw, 1);
    if (!read) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
    const uint8_t* src;
    size_t n;
    if (t.audio) {
      // Audio sectors have only user data: 2352 bytes whatever else is asked for.
      src = slot.data();
      n = kCdRaw;
    } else {
      size_t userOffset = t.dataMode == 2 ? 24 : 16;
      size_t begin = (select & 0x80) ? 0 : (select & 0x60) ? 12 : userOffset;
      size_t end = (select & 0x08) ? kCdRaw : (select & 0x10) ? userOffset + kUserBlock : userOffset;
      if (!(select & 0x10) && !(select & 0x08)) end = (select & 0x60) ? 16 : begin;
      src = slot.data() + begin;
      n = end > begin ? end - begin : 0;
    }
    if (out + n > c.dataLength || !c.data) return Fail(c, sense::kInvalidFieldInCdb);
    std::memcpy(c.data + out, src, n);
    out += n;
    if (subChannel == 0x02) {
      if (out + kFormattedQ > c.dataLength) return Fail(c, sense::kInvalidFieldInCdb);
      FormattedQ(d, sector, c.data + out);
      out += kFormattedQ;
    }
  }
  c.result.transferred = out;
}

}  // namespace qmk::vrecorder
