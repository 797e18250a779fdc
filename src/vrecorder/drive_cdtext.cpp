// The lead-in of a disc-at-once CD (its R-W sub-channel carries the CD-Text
// packs), READ TOC/PMA/ATIP format 5, and audio reads the way a drive with
// a read offset or a damaged disc returns them.
#include <cstring>
#include <vector>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

constexpr size_t kCdRaw = 2352;
constexpr int64_t kSampleBytes = 4;

}  // namespace

void TVirtualDrive::WriteLeadIn(TCmd& c, int64_t lba, uint32_t blocks) {
  TDisc& d = Disc();
  TLeadInText& text = d.leadInText;
  // Only a cue sheet that announced lead-in data lets the host write there,
  // and then block after block up to the program area.
  if (!text.Pending() || lba != text.cursor || lba + blocks > -150)
    return Fail(c, sense::kInvalidAddressForWrite);
  const size_t need = static_cast<size_t>(blocks) * kLeadInBlockBytes;
  if (c.dataLength < need || !c.data) return Fail(c, sense::kInvalidFieldInCdb);
  text.Take(c.data, need);
  text.cursor += blocks;
  FillBuffer(need);
  MarkDirty();
  c.result.transferred = need;
}

void TVirtualDrive::AppendCdText(TReply& r, const TDisc& d) {
  for (const TCdTextPack& pack : d.leadInText.packs) r.Append(pack.data(), pack.size());
}

bool TVirtualDrive::ReadAudioSector(const TDisc& d, int64_t sector, uint8_t* out) {
  const TAudioReadFaults& faults = state_.faults.audio;
  const int64_t shift = faults.readOffsetSamples * kSampleBytes;
  if (shift == 0) {
    if (!store_.ReadSlots(d, sector, 0, out, kCdRaw, 1)) return false;
  } else {
    // The bytes from `sector` * 2352 + shift on: up to two recorded slots;
    // what lies outside the recorded disc reads as silence.
    const int64_t start = sector * static_cast<int64_t>(kCdRaw) + shift;
    const int64_t first = start >= 0 ? start / static_cast<int64_t>(kCdRaw)
                                     : -((-start + static_cast<int64_t>(kCdRaw) - 1) / static_cast<int64_t>(kCdRaw));
    const size_t skip = static_cast<size_t>(start - first * static_cast<int64_t>(kCdRaw));
    std::vector<uint8_t> two(2 * kCdRaw, 0);
    for (int64_t i = 0; i < 2; ++i) {
      if (d.IsRecorded(first + i) && !store_.ReadSlots(d, first + i, 0, two.data() + i * kCdRaw, kCdRaw, 1))
        return false;
    }
    std::memcpy(out, two.data() + skip, kCdRaw);
  }
  if (faults.Corrupt(sector)) {
    // A damaged spot the drive's error correction could not mend: every
    // sample comes back changed.
    for (size_t i = 0; i < kCdRaw; ++i) out[i] ^= 0x5A;
  }
  return true;
}

}  // namespace qmk::vrecorder
