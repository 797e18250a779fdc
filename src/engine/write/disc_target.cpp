#include "engine/write/disc_target.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace qmk::engine {

namespace {

// Overwritable media hold one volume that grows: each new session is written
// after the last volume and readers find it through the descriptors at LBA 16,
// which a new volume's first block (system area and descriptors) replaces.
bool GrownInPlace(uint8_t medium) {
  return medium == kMediumDvdPlusRw || medium == kMediumDvdRam || medium == kMediumBdRe ||
         medium == kMediumDvdRwRestricted;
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

uint8_t PrepareDiscStart(TImageBuilder& b, TSCSIDevice& device, uint8_t medium, const TRetryTiming& timing) {
  uint8_t info[64];
  device.SetWriteParameters(device.TestWrite(), device.BurnProof(), medium, false);
  const bool infoRead = device.ReadDiscInformation(info, 64);
  // A sequential DVD-RW that already holds sessions is written on like a
  // DVD-R: formatting it would wipe them. A test write simulates on the
  // sequential disc as it is: a format would be real.
  const bool keepSequential =
      device.TestWrite() || (infoRead && (info[2] & 0x03) != 0);
  if (medium == kMediumDvdRwRestricted || (medium == kMediumDvdRwSequential && !keepSequential)) {
    uint8_t list[12];
    bool formatted;
    if (medium == kMediumDvdRwSequential) {
      const uint8_t quick[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
      std::memcpy(list, quick, 12);
      // A quick format makes room only for the blocks it names: the whole
      // disc, so later sessions can grow the volume (the image alone would
      // leave no room for them), else at least the image in 16-block packets.
      const uint32_t capacity = device.ReadFormatCapacities() / 16 * 16;
      const uint32_t image = std::max<uint32_t>(1000, (b.layout.volumeSize + 15) / 16 * 16);
      const uint32_t blocks = std::max(capacity, image);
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
    device.WaitUntilReady(timing.Limits(timing.notReadyPollMs), &b.abort);
    // A formatted DVD-RW is written in place from now on.
    if (medium == kMediumDvdRwSequential) medium = device.GetMediumType();
  }
  TLayout& L = b.layout;
  L.volumeSpaceBase = 0;
  L.sessionStart = 0;
  if (GrownInPlace(medium)) {
    L.sessionStart = L.volumeSpaceBase = device.GetLastVolumeSize();
    // Restricted overwrite rewrites whole 32 KiB blocks only.
    if (medium == kMediumDvdRwRestricted) L.sessionStart = L.volumeSpaceBase = (L.sessionStart + 15) / 16 * 16;
  } else if (device.ReadTrackInformation(static_cast<uint8_t>(device.GetLastTrackNumber()))) {
    uint32_t nwa = device.TrackInformation().nextWritableAddress;
    L.sessionStart = nwa == 1000 ? 0 : nwa;
  } else if (device.ReadTrackInformation(1)) {
    L.sessionStart = device.TrackInformation().trackStart;
  }
  return medium;
}

TDiscWriteTarget::TDiscWriteTarget(TImageBuilder& b, TSCSIDevice& device, bool imageToDisc, uint8_t medium,
                                   TRetryTiming timing)
    : b_(b), device_(device), imageToDisc_(imageToDisc), medium_(medium), timing_(timing) {}

bool TDiscWriteTarget::WaitWhileNotReady() {
  std::string text;
  if (device_.WaitUntilReady(timing_.Limits(timing_.notReadyPollMs), &b_.abort, &text)) return true;
  if (failureText_.empty()) failureText_ = text;
  return false;
}

bool TDiscWriteTarget::SendUntilDone(const std::function<bool()>& send, int pauseMs) {
  device::TDriveRetry retry(timing_.Limits(pauseMs), &b_.abort);
  for (;;) {
    if (send()) return true;
    if (retry.Again(device_.LastAnswer())) continue;
    if (retry.LastDecision().action == device::TAnswerAction::kGoOn) return true;
    failureText_ = retry.Text();
    return false;
  }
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
  // DVD+R and DVD-R keep the disc open for later sessions unless it is to be
  // finalized; the DVD-R drive reads this field when the session is closed.
  device_.SetWriteParameters(device_.TestWrite(), device_.BurnProof(), medium_,
                             medium_ == kMediumDvdPlusR || medium_ == kMediumDvdR ? !device_.FinalizeDisc() : false);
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
  anyWritten_ = false;
  heldBlock_.clear();
  return true;
}

bool TDiscWriteTarget::WriteFirstBlockAtZero(const uint8_t* data, uint32_t length) {
  const uint16_t sectors = static_cast<uint16_t>(length / 2048);
  auto write = [&] { return device_.WriteSectors(0, sectors, length, data); };
  if (SendUntilDone(write, timing_.busyMs)) return true;
  if (Asc() == 0x30 && Ascq() == 0x05 && medium_ == kMediumDvdPlusRw) {
    // An unformatted DVD+RW: format it once and try again.
    uint8_t list[12];
    std::memcpy(list, kDvdPlusRwFormat, 12);
    device_.FormatUnit(0x11, list, 12);
    if (!WaitWhileNotReady()) return false;
    failureText_.clear();
    return SendUntilDone(write, timing_.busyMs);
  }
  return false;
}

bool TDiscWriteTarget::WriteWithRetries(uint32_t lba, const uint8_t* data, uint32_t length) {
  const uint16_t sectors = static_cast<uint16_t>(length / 2048);
  return SendUntilDone([&] { return device_.WriteSectors(lba, sectors, length, data); }, timing_.writeRetryMs);
}

bool TDiscWriteTarget::Write(const uint8_t* data, uint32_t length) {
  if (firstBlock_) {
    firstBlock_ = false;
    if (GrownInPlace(medium_)) {
      // The descriptors that make the new volume visible are written last
      // (see WriteHeldBlock): a burn that stops before its end leaves the
      // volume that was on the disc readable as it was.
      heldBlock_.assign(data, data + length);
      if (imageToDisc_) {
        // An image is laid out from LBA 0 and overwrites the volume that is
        // there: its descriptors go first, so that an interrupted burn leaves
        // an empty disc rather than one listing files over foreign data.
        const std::vector<uint8_t> zeros(length, 0);
        if (!WriteBlock(writeLba_, zeros.data(), length)) return false;
      }
      writeLba_ += length / 2048;
      return true;
    }
  }
  if (!WriteBlock(writeLba_, data, length)) return false;
  if (--bufferCountdown_ < 0 && bufferReads_) {
    device_.ReadBufferCapacity();
    bufferCountdown_ = 5;
  }
  writeLba_ += length / 2048;
  return true;
}

bool TDiscWriteTarget::WriteBlock(uint32_t lba, const uint8_t* data, uint32_t length) {
  if (!WriteWithRetries(lba, data, length) && !FormatAndRetry(lba, data, length)) {
    RecordFailure();
    return false;
  }
  anyWritten_ = true;
  return true;
}

bool TDiscWriteTarget::WriteHeldBlock() {
  const uint32_t start = imageToDisc_ ? 0 : b_.layout.sessionStart;
  const uint8_t* data = heldBlock_.data();
  const uint32_t length = static_cast<uint32_t>(heldBlock_.size());
  device_.SynchronizeCache(false);
  if (!WriteBlock(start, data, length)) return false;
  device_.SynchronizeCache(false);
  if (!imageToDisc_ && start != 0) {
    // The system area and the new volume descriptors also go to LBA 0, where
    // readers of a disc grown in place look: from now on they mount the new tree.
    if (!WriteFirstBlockAtZero(data, length)) {
      RecordFailure();
      return false;
    }
    device_.SynchronizeCache(false);
  }
  return true;
}

void TDiscWriteTarget::RecordFailure() {
  // The drive's answer to the command that failed is the job's error; later
  // commands (closing, unsupported ones) must not replace it.
  uint32_t word = static_cast<uint32_t>(Asc()) << 8 | Ascq();
  uint32_t none = kErrorNone;
  if (b_.abort && b_.errorCode == kErrorAborted) return;
  if (b_.errorCode.compare_exchange_strong(none, word != 0 ? word : 0xFFFF)) {
    device_.lastErrorText = failureText_.empty() ? device::AnswerText(device_.LastAnswer()) : failureText_;
  }
}

bool TDiscWriteTarget::FormatAndRetry(uint32_t lba, const uint8_t* data, uint32_t length) {
  // A blank overwritable disc that was never formatted refuses writes
  // (MEDIUM FORMAT CORRUPTED / NOT FORMATTED): format it once and retry, as a
  // first-block write does for DVD+RW.
  const uint8_t* list = FormatListFor(medium_);
  if (formattedOnce_ || list == nullptr || Asc() != 0x30 || anyWritten_) return false;
  formattedOnce_ = true;
  uint8_t copy[12];
  std::memcpy(copy, list, 12);
  if (!device_.FormatUnit(0x11, copy, 12)) return false;
  if (!WaitWhileNotReady()) return false;
  failureText_.clear();
  return WriteWithRetries(lba, data, length);
}

bool TDiscWriteTarget::Close(bool failed) {
  bool closed = true;
  bool heldWritten = true;
  if (!failed && !heldBlock_.empty()) {
    heldWritten = WriteHeldBlock();
    failed = !heldWritten;
  }
  heldBlock_.clear();
  device_.SetCloseAfterCommand(true);
  const int r = sessionCount_;
  const bool finalize = device_.FinalizeDisc() && !failed;
  if (failed && !GrownInPlace(medium_)) {
    // Sequential media take the descriptors first: a session that failed or
    // was aborted lists files that never reached the disc. It is left open,
    // never closed as a good one, so readers keep the sessions before it and
    // the next job finds the unfinished track and says so.
    device_.SynchronizeCache(false);
    WaitWhileNotReady();
    device_.AllowMediumRemoval();
    device_.TestUnitReady();
    return false;
  }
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
      if (medium_ != kMediumDvdRam && WaitWhileNotReady()) {
        SendUntilDone([&] { return device_.TestUnitReady(); }, timing_.notReadyPollMs);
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
  if (medium_ != kMediumDvdRam && !WaitWhileNotReady()) closed = false;
  device_.AllowMediumRemoval();
  device_.LoadMedium(false);
  device_.RewindUnit();
  device_.TestUnitReady();
  // A write whose session could not be closed leaves a disc that may not
  // read back: it is never reported as a success.
  if (!closed) RecordFailure();
  return closed && heldWritten;
}

}  // namespace qmk::engine
