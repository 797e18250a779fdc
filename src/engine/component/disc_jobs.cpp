// The disc jobs of the component: writing, burning an image file, verify,
// erase, session import, and the transfer-rate samplers.
#include <fcntl.h>
#include <unistd.h>

#include "engine/component/disc_forge_pro.h"
#include "engine/import/session_import.h"
#include "engine/iso/layout.h"
#include "platform/text_codec.h"

namespace qmk::engine {

bool TDiscForgePro::WriteDisc() {
  WaitForJob();
  uint8_t medium = device_.GetMediumType();
  device_.ResetSpeedStatistics();
  if (!b_.layoutValid) ComputeLayout();
  // A session left incomplete by a killed burn: writing on would append to
  // its track and close it under that burn's descriptors, so a reader would
  // see only the broken tree. Refused before anything is written.
  uint8_t info[34] = {};
  if (device_.ReadDiscInformation(info, sizeof info) && ((info[2] >> 2) & 0x03) == 1) {
    b_.errorCode = kErrorOpenSession;
    return false;
  }
  PrepareDiscStart(b_, device_, medium, retryTiming);
  auto target = std::make_unique<TDiscWriteTarget>(b_, device_, false, medium, retryTiming);
  return writeJob_.StartWrite(TWriteJob::TMode::kDisc, std::move(target), cacheBytes_,
                              [this](bool failed) { RaiseWriteDone(failed); });
}

bool TDiscForgePro::BurnImageFile(const std::u16string& path) {
  WaitForJob();
  std::string file = platform::Utf16ToPath(path);
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    b_.errorCode = kErrorOpeningFile;
    return false;
  }
  close(fd);
  b_.layout.volumeSize = 0;
  uint8_t medium = device_.GetMediumType();
  device_.ResetSpeedStatistics();
  auto target = std::make_unique<TDiscWriteTarget>(b_, device_, true, medium, retryTiming);
  return writeJob_.StartWrite(TWriteJob::TMode::kImageToDisc, std::move(target), cacheBytes_,
                              [this](bool failed) { RaiseWriteDone(failed); }, file);
}

bool TDiscForgePro::VerifyDisc() {
  WaitForJob();
  b_.status = kStatusVerifying;
  b_.abort = false;
  device_.ResetSpeedStatistics();
  b_.sectorsVerified = 0;
  auto handler = OnVerifyDone;
  verifyThread_ = std::make_unique<TVerifyDiscThread>(
      b_, [this](uint32_t lba, uint16_t count, uint8_t* out) { return device_.ReadSectors(lba, count, out); },
      [this, handler](int32_t fileId, bool failed) {
        if (handler) Post([this, handler, fileId, failed] { handler(this, 0, fileId, failed); });
      });
  verifyThread_->Start();
  return true;
}

bool TDiscForgePro::EraseDisc(bool quick) {
  WaitForJob();
  b_.status = kStatusErasing;
  device_.eraseQuick = quick;
  auto handler = OnEraseDone;
  eraseThread_ = std::make_unique<TEraseThread>(
      b_, device_, quick,
      [this, handler](bool failed) {
        if (handler) Post([this, handler, failed] { handler(this, 0, failed); });
      },
      retryTiming.notReadyPollMs);
  eraseThread_->Start();
  return true;
}

uint8_t TDiscForgePro::ImportSession(uint8_t session, const std::string& targetPath) {
  importNotes_.clear();
  // A session the disc does not have imports nothing; the caller says so
  // instead of hiding every earlier file behind a new session.
  const int sessions = device_.GetSessionCount();
  if (session > sessions) return 0;
  b_.status = kStatusImporting;
  uint8_t n = session != 0 ? session : static_cast<uint8_t>(sessions);
  TDirEntry* target = FindFolder(b_, platform::Utf8ToUtf16(targetPath));
  if (target == nullptr) target = b_.root;
  uint8_t medium = device_.GetMediumType();
  device_.SetWriteParameters(device_.TestWrite(), device_.BurnProof(), medium, false);
  if (device_.ReadTrackInformation(n)) {
    uint32_t trackStart = device_.TrackInformation().trackStart;
    TImportLimits limits;
    // Records pointing past the last recorded sector are dropped (and noted).
    if (const uint32_t end =
            device_.TrackInformation().trackStart + device_.TrackInformation().trackSize;
        end > trackStart)
      limits.endSector = end;
    TImportResult result = ImportTree(
        b_,
        [this](uint32_t lba, uint16_t count, uint8_t* out) {
          return device_.ReadSectors(lba, count, out);
        },
        trackStart, target, limits);
    importNotes_ = std::move(result.dropped);
  }
  b_.status = kStatusIdle;
  return n;
}

uint32_t TDiscForgePro::SampleWriteRate() {
  uint32_t previous = writeSample_;
  writeSample_ = (device_.GetCurrentSpeed() + 1023) / 1024;
  return previous;
}

uint32_t TDiscForgePro::SampleReadRate() {
  uint32_t previous = readSample_;
  readSample_ = (device_.GetCurrentSpeed() + 1023) / 1024;
  return previous;
}

}  // namespace qmk::engine
