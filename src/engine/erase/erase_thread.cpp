/*
 * Erases the rewritable disc on its own thread, choosing a method by medium type: a format with a
 * fixed parameter list, zero writes over the first sectors, or the drive's blank command, each
 * followed where needed by a wait for the drive to become ready. The thread shares the builder's
 * status and abort flag with the component and ends by calling `done_` with the failure flag, then
 * setting the status to idle. Start must be called once; Join and the destructor wait for the
 * thread.
 */
#include "engine/erase/erase_thread.h"

#include <cstring>
#include <vector>

namespace qmk::engine {

namespace {
const uint8_t kDvdRamFull[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
const uint8_t kDvdPlusRw[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
const uint8_t kBdReQuick[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC0, 0x00, 0x10, 0x00};
// A full BD-RE erase: the quick erase's format with spare areas, but with
// full certification (subtype 2), so every sector is checked again.
const uint8_t kBdReFull[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC2, 0x00, 0x10, 0x00};
}  // namespace

TEraseThread::TEraseThread(TImageBuilder& b, TSCSIDevice& device, bool quick, std::function<void(bool)> done,
                           device::TRetryLimits limits)
    : b_(b), device_(device), quick_(quick), done_(std::move(done)), limits_(limits) {}

TEraseThread::~TEraseThread() { Join(); }

void TEraseThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TEraseThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TEraseThread::FormatAndWait(const uint8_t* list, bool pollWithTestUnitReady) {
  // FormatUnit is given a writable copy, so the shared constant lists are never handed to it.
  uint8_t copy[12];
  std::memcpy(copy, list, 12);
  if (!device_.FormatUnit(0x11, copy, 12)) return false;
  return WaitReady(pollWithTestUnitReady);
}

// Each block is 32 sectors written as 65536 bytes from sector 0 upward: 16 blocks cover sectors
// 0–511, 128 cover 0–4095 and 2048 cover 0–65535. The loop stops at the first failed write.
bool TEraseThread::WriteZeros(uint32_t blocks) {
  std::vector<uint8_t> zeros(65536, 0);
  device_.SetCloseAfterCommand(false);
  bool ok = true;
  for (uint32_t i = 0; i < blocks && ok; ++i) ok = device_.WriteSectors(i * 32, 32, 65536, zeros.data());
  // Restored to on whatever it was before, matching the setting the component starts with.
  device_.SetCloseAfterCommand(true);
  return ok;
}

bool TEraseThread::WaitReady(bool withTestUnitReady) {
  // An aborted erase runs on in the drive; only the wait for it ends early.
  std::string text;
  bool ready;
  if (withTestUnitReady) {
    device::TDriveRetry retry(limits_, &b_.abort);
    // Polls until the unit is ready or the retry object, judging the drive's last answer, allows
    // no further attempt.
    while (!(ready = device_.TestUnitReady()) && retry.Again(device_.LastAnswer())) {
    }
    // A retry that gave up for any reason other than a timeout or an abort counts as ready.
    ready = ready || (!retry.TimedOut() && !retry.Aborted());
    text = retry.Text();
  } else {
    ready = device_.WaitUntilReady(limits_, &b_.abort, &text);
  }
  // Text set earlier by a failing command is kept over the wait's own text.
  if (!ready && device_.lastErrorText.empty()) device_.lastErrorText = text;
  return ready;
}

void TEraseThread::Execute() {
  const uint8_t medium = device_.GetMediumType();
  bool failed = false;
  device_.SetCDSpeed(device_.RequestedReadSpeed() ? device_.RequestedReadSpeed() : 0xFFFF,
                     device_.RequestedWriteSpeed() ? device_.RequestedWriteSpeed() : 0xFFFF);
  device_.SetWriteParameters(false, false, medium, false);
  switch (medium) {
    case kMediumDvdRam:
      if (quick_) {
        failed = !WriteZeros(128);
        device_.SynchronizeCache(false);
      } else {
        failed = !FormatAndWait(kDvdRamFull, true);
      }
      break;
    case kMediumDvdPlusRw:
      if (quick_) {
        FormatAndWait(kDvdPlusRw, false);  // a disc that cannot be formatted is still cleared
        failed = !WriteZeros(16);
        device_.SynchronizeCache(false);
        device_.CloseTrackSession(false, 3, 0, 0, 0);
      } else if (!FormatAndWait(kDvdPlusRw, false)) {
        failed = true;
      } else {
        // The zero pass gets its own status so progress displays can tell it from the format.
        b_.status = kStatusErasingPattern;
        failed = !WriteZeros(2048);
        device_.SynchronizeCache(false);
      }
      break;
    case kMediumBdRe:
      if (quick_) {
        // As with DVD+RW, the quick format's result is ignored; only the zero writes decide
        // failure.
        FormatAndWait(kBdReQuick, false);
        failed = !WriteZeros(16);
        device_.SynchronizeCache(false);
        device_.CloseTrackSession(false, 3, 0, 0, 0);
      } else if (!FormatAndWait(kBdReFull, false)) {
        failed = true;
      } else {
        // Certification keeps the old data: clear the start as a quick erase does.
        failed = !WriteZeros(16);
        device_.SynchronizeCache(false);
        device_.CloseTrackSession(false, 3, 0, 0, 0);
      }
      break;
    default: {
      if (!device_.Blank(quick_)) {
        failed = true;
      } else {
        failed = !WaitReady(false);
      }
      break;
    }
  }
  if (failed && device_.lastErrorText.empty()) device_.lastErrorText = device::AnswerText(device_.LastAnswer());
  // `done_` runs before the status returns to idle, so a handler called inline (no dispatcher)
  // still sees the erasing status.
  if (done_) done_(failed);
  b_.status = kStatusIdle;
}

}  // namespace qmk::engine
