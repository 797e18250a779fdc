// BLANK for CD-RW and DVD-RW, FORMAT UNIT for DVD+RW, DVD-RW, DVD-RAM and BD-RE.
#include <algorithm>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

// Accepts only CD-RW and DVD-RW media and only blanking types 0 and 1, taken from the low three
// bits of CDB byte 1. FlushBuffer runs before d.Blank() so the buffer is emptied before the disc
// model is reset.
void TVirtualDrive::Blank(TCmd& c) {
  if (!RequireMedium(c)) return;
  int type = c.cdb[1] & 0x07;
  TDisc& d = state_.disc;
  if (d.kind != TMediaKind::kCdRw && d.kind != TMediaKind::kDvdRw)
    return Fail(c, sense::kIncompatibleFormatWrite);
  if (type != 0 && type != 1) return Fail(c, sense::kInvalidFieldInCdb);
  FlushBuffer();
  d.Blank();
  // A minimally blanked DVD-RW keeps no room for incremental recording.
  d.daoOnly = d.kind == TMediaKind::kDvdRw && type == 1;
  // If the backing store cannot erase, sense 44h/00h is reported after the disc model has already
  // been blanked and marked DAO-only.
  if (!store_.EraseData()) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
  shadow_.reset();
  // When bit 4 of CDB byte 1 is set, StartOperation is called with operation-in-progress sense.
  // Either way MarkDirty follows.
  if (c.cdb[1] & 0x10) StartOperation(sense::kOperationInProgress, 4);
  MarkDirty();
}

// Requires FmtData with format code 1 and a 12-byte list: a 4-byte header, then one descriptor.
// The descriptor length at bytes 2-3 must be 8. Its block count is at bytes 4-7, the type in the
// upper six bits of byte 8, the subtype in the low two bits and a 24-bit parameter at bytes 9-11.
void TVirtualDrive::FormatUnit(TCmd& c) {
  if (!RequireMedium(c)) return;
  bool formatData = (c.cdb[1] & 0x10) != 0;
  int formatCode = c.cdb[1] & 0x07;
  if (!formatData || formatCode != 1) return Fail(c, sense::kInvalidFieldInCdb);
  const uint8_t* list = nullptr;
  if (c.dataLength < 12) return Fail(c, sense::kParameterListLengthError);
  if (!ParameterList(c, 12, &list)) return;
  if (Get16(list + 2) != 8) return Fail(c, sense::kInvalidFieldInParameterList);
  int64_t blocks = Get32(list + 4);
  int type = list[8] >> 2;
  int subtype = list[8] & 0x03;
  uint32_t parameter = Get24(list + 9);
  TDisc& d = state_.disc;
  auto bad = [&]() { Fail(c, sense::kInvalidFieldInParameterList); };
  switch (d.kind) {
    case TMediaKind::kDvdPlusRw:
      if (type != 0x26 || blocks > d.capacity) return bad();
      d.formatted = true;
      d.formattedBlocks = d.capacity;
      d.bgFormat = 1;  // background formatting until the host closes it
      break;
    case TMediaKind::kDvdRw:
      if (blocks > d.capacity) return bad();
      if (type == 0x10 || type == 0x15) {
        d.Blank();
        d.restrictedOverwrite = true;
        d.formatted = true;
        d.daoOnly = false;
        // A block count of 0 means the whole capacity. Other counts round up to 16: 100 becomes
        // 112, then the result is clamped to capacity.
        d.formattedBlocks = blocks > 0 ? AlignUp(blocks, 16) : d.capacity;
        if (d.formattedBlocks > d.capacity) d.formattedBlocks = d.capacity;
        if (!store_.EraseData()) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
      } else if (type == 0x13 && d.restrictedOverwrite) {
        // Type 0x13 only grows the formatted area of a restricted-overwrite disc and never shrinks
        // it.
        d.formattedBlocks = std::max(d.formattedBlocks, blocks > 0 ? AlignUp(blocks, 16) : d.capacity);
        if (d.formattedBlocks > d.capacity) d.formattedBlocks = d.capacity;
      } else {
        return bad();
      }
      break;
    case TMediaKind::kDvdRam:
      if (type != 0x00 || (parameter != 0 && parameter != 2048) || blocks > d.capacity) return bad();
      d.formatted = true;
      d.formattedBlocks = d.capacity;
      d.highWater = 0;
      if (!store_.EraseData()) return Fail(c, TSense{kKeyHardwareError, 0x44, 0x00});
      break;
    case TMediaKind::kBdRe:
      if (type == 0x00 || (type == 0x30 && subtype <= 2)) {
        // Any count up to kBdReDefaultFormatted yields exactly that formatted size; smaller
        // requests are not honoured as such.
        if (blocks > kBdReDefaultFormatted) return bad();
        d.formattedBlocks = kBdReDefaultFormatted;
      } else if (type == 0x31) {
        if (blocks > d.capacity) return bad();
        d.formattedBlocks = d.capacity;
      } else {
        return bad();
      }
      d.formatted = true;
      d.bgFormat = 3;
      break;
    default:
      return Fail(c, sense::kCannotFormatIncompatible);
  }
  shadow_.reset();
  if (list[1] & 0x02) StartOperation(sense::kFormatInProgress, 4);  // IMMED in the list header
  MarkDirty();
}

}  // namespace qmk::vrecorder
