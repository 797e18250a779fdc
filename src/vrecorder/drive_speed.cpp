// READ BUFFER CAPACITY, SET CD SPEED, SET STREAMING, GET PERFORMANCE, SEND OPC
// INFORMATION and SEND DVD STRUCTURE.
#include <algorithm>

#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder {

void TVirtualDrive::ReadBufferCapacity(TCmd& c) {
  // Bit 0 of CDB byte 1 asks for blank space counted in 2048-byte blocks instead of bytes.
  bool inBlocks = (c.cdb[1] & 0x01) != 0;
  // Runs before the fill level is read, so the reported space already reflects what DrainBuffer
  // frees.
  DrainBuffer();
  uint32_t fill = static_cast<uint32_t>(bufferFill_);
  // min caps the fill at the buffer size, so blank never wraps below zero; an overfull buffer
  // reports 0.
  uint32_t blank = kDriveBufferBytes - std::min(fill, kDriveBufferBytes);
  TReply r(12);
  // The data length counts the bytes after this 2-byte field: 12 - 2 = 10.
  Put16(r.Data(), 10);
  if (inBlocks) {
    r[3] = 0x01;
    // For example, 1,048,576 blank bytes report 512 blocks, and a partial block is dropped by the
    // division.
    Put32(r.Data() + 8, blank / 2048);
  } else {
    Put32(r.Data() + 4, kDriveBufferBytes);
    Put32(r.Data() + 8, blank);
  }
  Reply(c, r, Get16(c.cdb + 7));
}

void TVirtualDrive::SetCdSpeed(TCmd& c) {
  uint32_t read = Get16(c.cdb + 2);
  uint32_t write = Get16(c.cdb + 4);
  // 0xFFFF maps to 0, the fastest setting; a requested 0 is raised to 1 so it cannot also mean
  // fastest.
  state_.readSpeed = read == 0xFFFF ? 0 : std::max<uint32_t>(read, 1);
  state_.writeSpeed = write == 0xFFFF ? 0 : std::max<uint32_t>(write, 1);
  MarkDirty();
}

void TVirtualDrive::SetStreaming(TCmd& c) {
  int type = c.cdb[8];
  size_t length = Get16(c.cdb + 9);
  const uint8_t* list = nullptr;
  if (!ParameterList(c, length, &list)) return;
  if (type != 0) return Fail(c, sense::kInvalidFieldInCdb);
  // Bytes 12 to 27 hold the read and write size/time pairs, so a shorter list cannot be decoded.
  if (length < 28) return Fail(c, sense::kParameterListLengthError);
  if (list[0] & 0x04) {  // RDD: back to the drive's defaults
    state_.readSpeed = 0;
    state_.writeSpeed = 0;
    MarkDirty();
    return;
  }
  uint32_t readSize = Get32(list + 12), readTime = Get32(list + 16);
  uint32_t writeSize = Get32(list + 20), writeTime = Get32(list + 24);
  if (readTime == 0 || writeTime == 0) return Fail(c, sense::kInvalidFieldInParameterList);
  // Size times 1000 over the time in milliseconds gives a per-second rate: size 8000 over 1000 ms
  // yields 8000. The 64-bit product cannot overflow.
  uint64_t readSpeed = static_cast<uint64_t>(readSize) * 1000 / readTime;
  uint64_t writeSpeed = static_cast<uint64_t>(writeSize) * 1000 / writeTime;
  // The lower bound keeps a tiny ratio from becoming 0, which would mean fastest.
  state_.readSpeed = static_cast<uint32_t>(std::clamp<uint64_t>(readSpeed, 1, 0xFFFFFFFEu));
  state_.writeSpeed = static_cast<uint32_t>(std::clamp<uint64_t>(writeSpeed, 1, 0xFFFFFFFEu));
  MarkDirty();
}

void TVirtualDrive::GetPerformance(TCmd& c) {
  int dataType = c.cdb[1] & 0x1F;
  size_t maxDescriptors = Get16(c.cdb + 8);
  int type = c.cdb[10];
  TReply r(8);
  int64_t capacity = state_.present ? state_.disc.capacity : 0;
  // Type 0 answers one performance descriptor; type 3 lists the loaded disc's write speeds.
  if (type == 0x00) {
    if (!RequireMedium(c)) return;
    bool write = (dataType & 0x04) != 0;
    r[4] = write ? 0x02 : 0x00;
    if (maxDescriptors > 0) {
      size_t at = r.Grow(16);
      uint32_t speed = write ? CurrentWriteSpeed() : CurrentReadSpeed();
      Put32(r.Data() + at + 4, speed);
      // The end block is capacity - 1, floored at 0 for an empty drive or zero capacity.
      Put32(r.Data() + at + 8, static_cast<uint32_t>(std::max<int64_t>(capacity - 1, 0)));
      Put32(r.Data() + at + 12, speed);
    }
  } else if (type == 0x03) {
    if (state_.Loaded()) {
      size_t n = 0;
      for (uint32_t speed : state_.disc.Info().writeSpeeds) {
        // Stops once maxDescriptors entries exist, so a count of 0 returns the header alone.
        if (n++ >= maxDescriptors) break;
        size_t at = r.Grow(16);
        Put32(r.Data() + at + 4, static_cast<uint32_t>(capacity));
        Put32(r.Data() + at + 8, state_.disc.Info().maxReadSpeed);
        Put32(r.Data() + at + 12, speed);
      }
    }
  } else {
    return Fail(c, sense::kInvalidFieldInCdb);
  }
  // The length field excludes itself: one descriptor makes 8 + 16 = 24 bytes, stored as 20.
  Put32(r.Data(), static_cast<uint32_t>(r.Size() - 4));
  size_t allocation = r.Size();  // GET PERFORMANCE sizes its reply by the descriptor count
  Reply(c, r, allocation);
}

void TVirtualDrive::SendOpcInformation(TCmd& c) {
  if (!RequireMedium(c)) return;
  size_t length = Get16(c.cdb + 7);
  const uint8_t* list = nullptr;
  if (!ParameterList(c, length, &list)) return;
}

void TVirtualDrive::SendDvdStructure(TCmd& c) {
  if (!RequireMedium(c)) return;
  int format = c.cdb[7];
  size_t length = Get16(c.cdb + 8);
  const uint8_t* list = nullptr;
  if (!ParameterList(c, length, &list)) return;
  TDisc& d = state_.disc;
  if (format == 0x20) {
    if (d.kind != TMediaKind::kDvdPlusRDl) return Fail(c, sense::kInvalidFieldInCdb);
    if (!d.tracks.empty()) return Fail(c, sense::kCommandSequenceError);
    if (length < 12) return Fail(c, sense::kParameterListLengthError);
    int64_t layer0 = Get32(list + 8);
    // With capacity 1000, a layer 0 size of 496 passes, while 500 fails the multiple-of-16 test.
    if (layer0 == 0 || layer0 % 16 != 0 || layer0 > d.capacity / 2)
      return Fail(c, sense::kInvalidFieldInParameterList);
    d.layerBreak = layer0;
    MarkDirty();
    return;
  }
  // Format 0x0F on a DVD family medium succeeds without storing anything; every other format
  // fails.
  if (format == 0x0F && d.Family() == TMediaFamily::kDvd) return;  // time stamp: accepted
  Fail(c, sense::kInvalidFieldInCdb);
}

}  // namespace qmk::vrecorder
