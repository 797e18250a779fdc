#include "engine/write/disc_target.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace qmk::engine {

namespace {

bool GrownInPlace(uint8_t medium) {
  return medium == kMediumDvdPlusRw || medium == kMediumDvdRam || medium == kMediumBdRe;
}

bool FirstBlockCopied(uint8_t medium) {
  return medium == kMediumDvdPlusRw || medium == kMediumDvdRwRestricted || medium == kMediumDvdRwSequential ||
         medium == kMediumDvdRam;
}

bool StreamingMedium(uint8_t medium) {
  switch (medium) {
    case kMediumDvdR:
    case kMediumDvdRwRestricted:
    case kMediumDvdRwSequential:
    case kMediumDvdPlusRw:
    case kMediumDvdPlusR:
    case kMediumDvdPlusRDl:
    case kMediumBdRSequential:
    case kMediumBdRRandom:
    case kMediumBdRe:
    case kMediumHdDvdR:
    case kMediumHdDvdRam:
      return true;
    default:
      return false;
  }
}

bool IsCd(uint8_t medium) { return medium == kMediumCdR || medium == kMediumCdRw; }

const uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
const uint8_t kBdReFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC0, 0x00, 0x10, 0x00};
const uint8_t kDvdRamFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};

// The format list that makes a blank overwritable disc writable.
const uint8_t* FormatListFor(uint8_t medium) {
  switch (medium) {
    case kMediumDvdPlusRw:
      return kDvdPlusRwFormat;
    case kMediumBdRe:
      return kBdReFormat;
    case kMediumDvdRam:
      return kDvdRamFormat;
    default:
      return nullptr;
  }
}

}  // namespace

void PrepareDiscStart(TImageBuilder& b, TSCSIDevice& device, uint8_t medium, const TRetryTiming& timing) {
  uint8_t info[64];
  device.SetWriteParameters(device.TestWrite(), device.BurnProof(), medium, false);
  device.ReadDiscInformation(info, 64);
  if (medium == kMediumDvdRwRestricted || medium == kMediumDvdRwSequential) {
    uint8_t list[12];
    bool formatted;
    if (medium == kMediumDvdRwSequential) {
      const uint8_t quick[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
      std::memcpy(list, quick, 12);
      // A quick format makes room only for the blocks it names: at least
      // the image, in whole 16-block packets, or writes past it fail.
      const uint32_t blocks = std::max<uint32_t>(1000, (b.layout.volumeSize + 15) / 16 * 16);
      for (int i = 0; i < 4; ++i) list[4 + i] = static_cast<uint8_t>(blocks >> (24 - 8 * i));
      formatted = device.FormatUnit(0x11, list, 12);
      if (!formatted) {
        const uint8_t full[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
        std::memcpy(list, full, 12);
        device.FormatUnit(0x11, list, 12);
      }
    } else {
      const uint8_t restricted[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
      std::memcpy(list, restricted, 12);
      device.FormatUnit(0x11, list, 12);
    }
    while (!device.ReadDiscInformation(info, 42) && device.SenseData()[12] == 0x04) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timing.notReadyPollMs));
    }
  }
  TLayout& L = b.layout;
  L.volumeSpaceBase = 0;
  L.sessionStart = 0;
  if (GrownInPlace(medium)) {
    L.sessionStart = L.volumeSpaceBase = device.GetLastVolumeSize();
  } else if (device.ReadTrackInformation(static_cast<uint8_t>(device.GetLastTrackNumber()))) {
    uint32_t nwa = device.TrackInformation().nextWritableAddress;
    L.sessionStart = nwa == 1000 ? 0 : nwa;
  } else if (device.ReadTrackInformation(1)) {
    L.sessionStart = device.TrackInformation().trackStart;
  }
}

TDiscWriteTarget::TDiscWriteTarget(TImageBuilder& b, TSCSIDevice& device, bool imageToDisc, uint8_t medium,
                                   TRetryTiming timing)
    : b_(b), device_(device), imageToDisc_(imageToDisc), medium_(medium), timing_(timing) {}

void TDiscWriteTarget::Sleep(int ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void TDiscWriteTarget::WaitWhileNotReady() {
  uint8_t info[64];
  while (!device_.ReadDiscInformation(info, 42) && Asc() == 0x04) Sleep(timing_.notReadyPollMs);
}

bool TDiscWriteTarget::Open() {
  const std::time_t start = std::time(nullptr);
  uint8_t info[64];
  device_.SynchronizeCache(false);
  device_.RewindUnit();
  device_.SetWriteParameters(device_.TestWrite(), device_.BurnProof(), medium_, false);
  device_.ReadDiscInformation(info, 64);
  if (device_.ReadBufferCapacity() && (device_.LastSenseWord() >> 8) == 0x14) bufferReads_ = false;
  writeLba_ = imageToDisc_ ? 0 : b_.layout.sessionStart;
  device_.SetWriteParameters(device_.TestWrite(), device_.BurnProof(), medium_,
                             medium_ == kMediumDvdPlusR ? !device_.FinalizeDisc() : false);
  device_.SetCDSpeed(device_.RequestedReadSpeed() ? device_.RequestedReadSpeed() : 0xFFFF,
                     device_.RequestedWriteSpeed() ? device_.RequestedWriteSpeed() : 0xFFFF);
  if (StreamingMedium(medium_)) {
    uint32_t endLba = b_.layout.volumeSize + writeLba_;
    if (device_.ReadTrackInformation(static_cast<uint8_t>(device_.GetLastTrackNumber()))) {
      endLba = device_.TrackInformation().trackSize;
    }
    device_.SetStreamingSpeed(endLba, 1000, 1000, device_.GetCurrentWriteSpeed(), device_.GetCurrentReadSpeed());
  }
  sessionCount_ = device_.GetSessionCount();
  if (medium_ == kMediumDvdR) {
    device_.SendDvdRTimeStamp(start);
    device_.ReserveTrack(b_.layout.volumeSize);
  }
  device_.SetCloseAfterCommand(false);
  bufferCountdown_ = 2;
  firstBlock_ = true;
  return true;
}

bool TDiscWriteTarget::WriteFirstBlockAtZero(const uint8_t* data, uint32_t length) {
  const uint16_t sectors = static_cast<uint16_t>(length / 2048);
  bool formatted = false;
  int busyTries = 0, resetTries = 0;
  for (;;) {
    if (device_.WriteSectors(0, sectors, length, data)) return true;
    const uint8_t asc = Asc();
    if (asc == 0x30 && Ascq() == 0x05 && medium_ == kMediumDvdPlusRw && !formatted) {
      // An unformatted DVD+RW: format it once and try again.
      uint8_t list[12];
      std::memcpy(list, kDvdPlusRwFormat, 12);
      device_.FormatUnit(0x11, list, 12);
      WaitWhileNotReady();
      formatted = true;
      continue;
    }
    if (device_.DriveBusy() || asc == 0x04) {
      if (++busyTries >= 5000) return false;
      Sleep(timing_.busyMs);
    } else if (asc == 0x29 || asc == 0x00) {
      if (++resetTries >= 100) return false;
      Sleep(asc == 0x29 ? timing_.resetMs : timing_.busyMs);
    } else {
      return false;
    }
  }
}

bool TDiscWriteTarget::WriteWithRetries(uint32_t lba, const uint8_t* data, uint32_t length) {
  const uint16_t sectors = static_cast<uint16_t>(length / 2048);
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (device_.WriteSectors(lba, sectors, length, data)) return true;
    const uint8_t asc = Asc();
    if (!(device_.DriveBusy() || asc == 0x04 || asc == 0x00)) return false;
    Sleep(timing_.writeRetryMs);
  }
  return false;
}

bool TDiscWriteTarget::Write(const uint8_t* data, uint32_t length) {
  if (firstBlock_) {
    firstBlock_ = false;
    if (!imageToDisc_ && FirstBlockCopied(medium_)) {
      device_.SynchronizeCache(false);
      // The system area and the new volume descriptors also go to LBA 0, so
      // a disc grown in place mounts the new tree.
      if (b_.layout.sessionStart != 0 && !WriteFirstBlockAtZero(data, length)) {
        RecordFailure();
        return false;
      }
      device_.SynchronizeCache(false);
    }
  }
  if (!WriteWithRetries(writeLba_, data, length) && !FormatAndRetry(data, length)) {
    RecordFailure();
    return false;
  }
  if (--bufferCountdown_ < 0 && bufferReads_) {
    device_.ReadBufferCapacity();
    bufferCountdown_ = 5;
  }
  writeLba_ += length / 2048;
  return true;
}

void TDiscWriteTarget::RecordFailure() {
  // The drive's answer to the command that failed is the job's error; later
  // commands (closing, unsupported ones) must not replace it.
  uint32_t word = static_cast<uint32_t>(Asc()) << 8 | Ascq();
  if (b_.errorCode == kErrorNone) b_.errorCode = word != 0 ? word : 0xFFFF;
}

bool TDiscWriteTarget::FormatAndRetry(const uint8_t* data, uint32_t length) {
  // A blank overwritable disc that was never formatted refuses writes
  // (MEDIUM FORMAT CORRUPTED / NOT FORMATTED): format it once and retry, as a
  // first-block write does for DVD+RW.
  const uint8_t* list = FormatListFor(medium_);
  if (formattedOnce_ || list == nullptr || Asc() != 0x30 || writeLba_ != b_.layout.sessionStart) return false;
  formattedOnce_ = true;
  uint8_t copy[12];
  std::memcpy(copy, list, 12);
  if (!device_.FormatUnit(0x11, copy, 12)) return false;
  WaitWhileNotReady();
  return WriteWithRetries(writeLba_, data, length);
}

bool TDiscWriteTarget::Close(bool failed) {
  bool closed = true;
  device_.SetCloseAfterCommand(true);
  const int r = sessionCount_;
  // A write that failed leaves a truncated session: it is closed so the disc
  // stays readable, but never finalized, so nothing can hide it for good.
  const bool finalize = device_.FinalizeDisc() && !failed;
  switch (medium_) {
    case kMediumDvdR:
      device_.SynchronizeCache(false);
      device_.CloseTrackOrSession(true, false, static_cast<uint8_t>(r + 1));
      device_.CloseTrackOrSession(true, false, static_cast<uint8_t>(r + 2));
      closed = device_.CloseTrackOrSession(false, false, static_cast<uint8_t>(r + 3));
      break;
    case kMediumDvdPlusR:
      device_.SynchronizeCache(false);
      device_.CloseTrackOrSession(true, false, static_cast<uint8_t>(r + 1));
      // DVD+R drives finalize only on the finalize close function; the
      // write parameters' multisession field does not close the disc.
      if (finalize) {
        closed = device_.CloseTrackSession(false, 5, 0, 0, 0);
      } else {
        closed = device_.CloseTrackOrSession(false, false, 255);
      }
      break;
    case kMediumDvdPlusRDl:
      device_.SynchronizeCache(false);
      device_.CloseTrackOrSession(true, false, static_cast<uint8_t>(r + 1));
      if (finalize) {
        closed = device_.CloseTrackSession(false, 6, 0, 0, 0);
      } else {
        closed = device_.CloseTrackOrSession(false, false, 0);
      }
      break;
    case kMediumDvdPlusRw:
      device_.SynchronizeCache(false);
      closed = device_.CloseTrackSession(false, 3, 0, 0, 255);
      break;
    case kMediumDvdRwRestricted:
    case kMediumDvdRwSequential:
      device_.SynchronizeCache(false);
      device_.CloseTrackOrSession(true, false, 1);
      closed = device_.CloseTrackOrSession(false, true, 0);
      WaitWhileNotReady();
      break;
    default: {
      device_.SynchronizeCache(true);
      if (medium_ != kMediumDvdRam) {
        uint8_t info[64];
        while (!device_.ReadDiscInformation(info, 42) && Asc() == 0x04) Sleep(timing_.notReadyPollMs);
        while (!device_.TestUnitReady() && Asc() == 0x04) Sleep(timing_.notReadyPollMs);
      }
      if (!IsCd(medium_)) {
        if (!device_.CloseTrackOrSession(true, false, 0)) device_.CloseTrackOrSession(true, true, 0);
      }
      device_.SetWriteParameters(device_.TestWrite(), device_.BurnProof(), medium_, !finalize);
      if (finalize && (medium_ == kMediumBdRSequential || medium_ == kMediumBdRRandom)) {
        // BD-R is finalized by the close function, not by the write parameters.
        closed = device_.CloseTrackSession(false, 6, 0, 0, 0);
      } else if (!device_.CloseTrackOrSession(false, true, 0)) {
        if (IsCd(medium_)) {
          closed = device_.CloseTrackOrSession(true, true, 0);
        } else {
          closed = device_.CloseTrackOrSession(false, false, 0);
        }
      }
      break;
    }
  }
  if (medium_ != kMediumDvdRam) WaitWhileNotReady();
  device_.AllowMediumRemoval();
  device_.LoadMedium(false);
  device_.RewindUnit();
  device_.TestUnitReady();
  // A write whose session could not be closed leaves a disc that may not
  // read back: it is never reported as a success.
  if (!closed) RecordFailure();
  return closed;
}

}  // namespace qmk::engine
