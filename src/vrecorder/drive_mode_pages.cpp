// MODE SENSE(10) and MODE SELECT(10) for the write parameters page (05h) and
// the capabilities and mechanical status page (2Ah).
#include <cstring>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

namespace {

constexpr int kPcCurrent = 0;
constexpr int kPcChangeable = 1;
constexpr int kPcDefault = 2;
constexpr int kPcSaved = 3;

// Bits of page 05h a host may change.
std::array<uint8_t, kPage05Size> Page05Mask() {
  std::array<uint8_t, kPage05Size> m{};
  m[2] = 0x7F;  // BUFE, LS_V, test write, write type
  m[3] = 0xFF;  // multi-session, FP, copy, track mode
  m[4] = 0x0F;  // data block type
  m[5] = 0xFF;  // link size
  m[7] = 0x3F;  // initiator application code
  m[8] = 0xFF;  // session format
  for (size_t i = 10; i < kPage05Size; ++i) m[i] = 0xFF;  // packet size, pause, MCN, ISRC, subheader
  return m;
}

bool BlockTypeSupported(uint8_t type) { return type == 0 || type == 8 || type == 10; }

}  // namespace

void TVirtualDrive::BuildPage05(TReply& r, int pageControl) {
  std::array<uint8_t, kPage05Size> page = state_.page05;
  if (pageControl == kPcChangeable) page = Page05Mask();
  if (pageControl == kPcDefault) page = DefaultPage05();
  page[0] = 0x05;
  page[1] = 0x32;
  r.Append(page.data(), page.size());
}

void TVirtualDrive::BuildPage2A(TReply& r, int pageControl) {
  std::vector<uint32_t> speeds =
      state_.present ? state_.disc.Info().writeSpeeds : FindMedia(TMediaKind::kCdR)->writeSpeeds;
  size_t at = r.Grow(32 + 4 * speeds.size());
  uint8_t* p = r.Data() + at;
  p[0] = 0x2A;
  p[1] = static_cast<uint8_t>(30 + 4 * speeds.size());
  if (pageControl == kPcChangeable) return;  // nothing in this page is changeable
  p[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
  p[3] = 0x37;  // writes CD-R, CD-RW, test write, DVD-R, DVD-RAM
  p[4] = 0x71;  // multi-session, mode 2 form 1 and 2, audio play
  p[5] = 0x73;  // UPC, ISRC, C2 pointers, CD-DA accurate and supported
  p[6] = static_cast<uint8_t>(0x28 | (state_.locked ? 0x02 : 0) | 0x01);  // tray, eject, lock state
  p[7] = 0x00;
  uint32_t read = pageControl == kPcDefault ? (state_.present ? state_.disc.Info().maxReadSpeed : 8467)
                                            : CurrentReadSpeed();
  uint32_t write = pageControl == kPcDefault ? (speeds.empty() ? 0 : speeds.front()) : CurrentWriteSpeed();
  uint32_t maxRead = state_.present ? state_.disc.Info().maxReadSpeed : 8467;
  Put16(p + 8, std::min<uint32_t>(maxRead, 0xFFFF));
  Put16(p + 10, 0x0100);                             // volume levels
  Put16(p + 12, kDriveBufferBytes / 1024);           // buffer size in KiB
  Put16(p + 14, std::min<uint32_t>(read, 0xFFFF));
  p[17] = 0x10;                                      // LSBF: little-endian audio samples
  Put16(p + 18, std::min<uint32_t>(speeds.empty() ? 0 : speeds.front(), 0xFFFF));
  Put16(p + 20, std::min<uint32_t>(write, 0xFFFF));
  Put16(p + 22, 0x0001);                             // copy management revision
  p[27] = 0x00;                                      // CLV
  Put16(p + 28, std::min<uint32_t>(write, 0xFFFF));
  Put16(p + 30, static_cast<uint32_t>(speeds.size()));
  for (size_t i = 0; i < speeds.size(); ++i) {
    uint8_t* d = p + 32 + 4 * i;
    d[1] = 0x00;
    Put16(d + 2, std::min<uint32_t>(speeds[i], 0xFFFF));
  }
}

void TVirtualDrive::ModeSense10(TCmd& c) {
  int pageControl = c.cdb[2] >> 6;
  int pageCode = c.cdb[2] & 0x3F;
  size_t allocation = Get16(c.cdb + 7);
  if (pageControl == kPcSaved) return Fail(c, sense::kSavingNotSupported);
  if (c.cdb[3] != 0 && c.cdb[3] != 0xFF) return Fail(c, sense::kInvalidFieldInCdb);
  TReply r(8);
  if (pageCode == 0x05 || pageCode == 0x3F) BuildPage05(r, pageControl);
  if (pageCode == 0x2A || pageCode == 0x3F) BuildPage2A(r, pageControl);
  if (pageCode != 0x05 && pageCode != 0x2A && pageCode != 0x3F) return Fail(c, sense::kInvalidFieldInCdb);
  Put16(r.Data(), static_cast<uint32_t>(r.Size() - 2));
  Reply(c, r, allocation);
}

void TVirtualDrive::ModeSelect10(TCmd& c) {
  if (c.cdb[1] & 0x01) return Fail(c, sense::kInvalidFieldInCdb);  // no saved pages
  size_t length = Get16(c.cdb + 7);
  const uint8_t* list = nullptr;
  if (!ParameterList(c, length, &list)) return;
  if (length == 0) return;  // an empty list changes nothing
  if (length < 8) return Fail(c, sense::kParameterListLengthError);
  size_t blockDescriptors = Get16(list + 6);
  size_t at = 8 + blockDescriptors;
  if (at > length) return Fail(c, sense::kParameterListLengthError);
  std::array<uint8_t, kPage05Size> page05 = state_.page05;
  bool has05 = false;
  while (at < length) {
    if (at + 2 > length) return Fail(c, sense::kParameterListLengthError);
    int code = list[at] & 0x3F;
    size_t pageLength = list[at + 1];
    if (at + 2 + pageLength > length) return Fail(c, sense::kParameterListLengthError);
    const uint8_t* page = list + at;
    if (code == 0x05) {
      if (pageLength < 0x32) return Fail(c, sense::kInvalidFieldInParameterList);
      std::array<uint8_t, kPage05Size> mask = Page05Mask();
      for (size_t i = 2; i < kPage05Size; ++i) {
        page05[i] = static_cast<uint8_t>((page05[i] & ~mask[i]) | (page[i] & mask[i]));
      }
      has05 = true;
    } else if (code == 0x2A) {
      TReply current;
      BuildPage2A(current, kPcCurrent);
      size_t n = std::min(current.Size(), pageLength + 2);
      if (std::memcmp(current.Data() + 2, page + 2, n - 2) != 0)
        return Fail(c, sense::kInvalidFieldInParameterList);
    } else {
      return Fail(c, sense::kInvalidFieldInParameterList);
    }
    at += 2 + pageLength;
  }
  if (has05) {
    uint8_t writeType = page05[2] & 0x0F;
    uint8_t blockType = page05[4] & 0x0F;
    uint8_t trackMode = page05[3] & 0x0F;
    uint8_t multiSession = page05[3] >> 6;
    bool testWrite = (page05[2] & 0x10) != 0;
    if (writeType > 2 || multiSession == 2) return Fail(c, sense::kInvalidFieldInParameterList);
    if (writeType != 2 && !BlockTypeSupported(blockType)) return Fail(c, sense::kInvalidFieldInParameterList);
    // Raw audio blocks need an audio track mode and data blocks a data mode.
    if (writeType == 1 && (blockType == 0) != ((trackMode & 0x04) == 0))
      return Fail(c, sense::kInvalidFieldInParameterList);
    if (state_.Loaded()) {
      TMediaKind k = state_.disc.kind;
      bool dvdMinus = k == TMediaKind::kDvdR || (k == TMediaKind::kDvdRw && !state_.disc.restrictedOverwrite);
      if (dvdMinus && writeType == 1) return Fail(c, sense::kInvalidFieldInParameterList);
      bool canSimulate = state_.disc.IsCd() || k == TMediaKind::kDvdR || k == TMediaKind::kDvdRw;
      if (testWrite && !canSimulate) return Fail(c, sense::kInvalidFieldInParameterList);
    }
    if (page05 != state_.page05) {
      if (((page05[2] ^ state_.page05[2]) & 0x10) != 0) shadow_.reset();
      state_.page05 = page05;
      MarkDirty();
    }
  }
}

}  // namespace qmk::vrecorder
