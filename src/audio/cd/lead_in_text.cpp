// The lead-in of a disc-at-once audio CD with CD-Text. The drive writes the
// lead-in's Q sub-channel (the TOC) itself; the host sends its R-W
// sub-channel: 96 bytes a block, four 24-byte packs, the whole set of packs
// over and over from the lead-in start the ATIP gives up to LBA -150.
#include <vector>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_burner.h"
#include "audio/cd/threaded_write.h"

namespace qmk::audio {

namespace {

constexpr uint8_t kTocFormatAtip = 4;
constexpr int32_t kProgramStart = -150;
// Blocks per WRITE: 256 x 96 bytes stays below the 32 KiB every drive takes.
constexpr uint32_t kLeadInBlocksPerWrite = 256;

}  // namespace

bool TThreadedWrite::WriteLeadIn() {
  TCueBurner& d = burner_;
  // The ATIP's lead-in start (M:S:F, 90 minutes and more counting back from 00:00:00).
  uint8_t atip[28] = {};
  int32_t start = 0;
  if (d.ReadTOC(kTocFormatAtip, 0, true, sizeof atip, 0, atip) && atip[8] >= 90) {
    start = (atip[8] * 60 + atip[9]) * 75 + atip[10] - 450150;
  }
  if (start >= kProgramStart || start < -450150) {
    d.Debug(">>> NO LEAD-IN START IN THE ATIP, CD-TEXT CANNOT BE WRITTEN", 1);
    cache_.SetErrorText("CD-TEXT: NO LEAD-IN START");
    cache_.StopCache();
    return false;
  }
  const std::vector<uint8_t> subchannel = CdTextToSubchannel(d.CdTextPacks);
  const size_t packBytes = subchannel.size();
  std::vector<uint8_t> buffer(kLeadInBlocksPerWrite * kLeadInSubchannelBytes);
  size_t cursor = 0;  // where in the round of packs the next block starts
  const uint32_t saved = blockSize_;
  blockSize_ = kLeadInSubchannelBytes;
  lba_ = start;
  bool ok = true;
  while (ok && lba_ < kProgramStart) {
    const uint32_t blocks = std::min<uint32_t>(kLeadInBlocksPerWrite, static_cast<uint32_t>(kProgramStart - lba_));
    const size_t bytes = blocks * kLeadInSubchannelBytes;
    for (size_t i = 0; i < bytes; i += 24) {
      std::copy_n(subchannel.begin() + static_cast<std::ptrdiff_t>(cursor), 24, buffer.begin() + static_cast<std::ptrdiff_t>(i));
      cursor = (cursor + 24) % packBytes;
    }
    ok = WriteBlock(buffer.data(), static_cast<uint32_t>(bytes));
  }
  blockSize_ = saved;
  lba_ = kProgramStart;
  if (ok) d.Debug(">>> CD-TEXT WRITTEN IN THE LEAD-IN", 1);
  return ok;
}

}  // namespace qmk::audio
