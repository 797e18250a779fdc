// The disc jobs of the component: writing, burning an image file, verify,
// erase, session import, and the transfer-rate samplers.
#include <fcntl.h>
#include <unistd.h>

#include "engine/component/disc_forge_pro.h"
#include "engine/import/session_import.h"
#include "engine/iso/layout.h"
#include "engine/write/image_file_target.h"
#include "platform/text_codec.h"

namespace qmk::engine {

bool CanSimulateWrite(uint8_t medium) {
  return medium == kMediumCdR || medium == kMediumCdRw || medium == kMediumDvdR ||
         medium == kMediumDvdRwSequential;
}

TWriteRefusal TDiscForgePro::CheckWritable(uint8_t medium) {
  // Capabilities missed while the drive was busy at selection are asked again.
  if (!device_.CapabilitiesKnown()) device_.ReadCapabilities();
  if (!device_.CanWriteMedium(medium)) return TWriteRefusal::kDriveCannotWrite;
  if (!device_.IsDiscWritable()) return TWriteRefusal::kDiscNotWritable;
  // Drives of other media ignore the test flag and write for real.
  if (device_.TestWrite() && !CanSimulateWrite(medium)) return TWriteRefusal::kCannotSimulate;
  return TWriteRefusal::kNone;
}

bool TDiscForgePro::RefuseUnwritable(uint8_t medium) {
  // Checked before the first command that changes anything: a drive that
  // cannot write the medium, or a closed disc, must never see the write
  // sequence (it would end in a refused write or a garbage session).
  switch (CheckWritable(medium)) {
    case TWriteRefusal::kNone:
      return false;
    case TWriteRefusal::kDriveCannotWrite:
      device_.lastErrorText = kDriveCannotWriteText;
      break;
    case TWriteRefusal::kDiscNotWritable:
      device_.lastErrorText = kDiscNotWritableText;
      break;
    case TWriteRefusal::kCannotSimulate:
      device_.lastErrorText = kCannotSimulateText;
      break;
  }
  b_.errorCode = kErrorNotWritable;
  return true;
}

bool TDiscForgePro::HasUnfinishedSession() {
  uint8_t info[34] = {};
  return device_.ReadDiscInformation(info, sizeof info) && ((info[2] >> 2) & 0x03) == 1;
}

bool TDiscForgePro::WriteDisc() {
  WaitForJob();
  device_.lastErrorText.clear();
  uint8_t medium = device_.GetMediumType();
  if (RefuseUnwritable(medium)) return false;
  device_.ResetSpeedStatistics();
  if (!b_.layoutValid) ComputeLayout();
  // A session left incomplete by a killed burn: writing on would append to
  // its track and close it under that burn's descriptors, so a reader would
  // see only the broken tree. Refused before anything is written.
  if (HasUnfinishedSession()) {
    b_.errorCode = kErrorOpenSession;
    return false;
  }
  auto aborted = [this] {
    if (!b_.abort) return false;
    b_.errorCode = kErrorAborted;
    return true;
  };
  if (aborted()) return false;
  medium = PrepareDiscStart(b_, device_, medium, retryTiming);
  if (aborted()) return false;
  auto target = std::make_unique<TDiscWriteTarget>(b_, device_, false, medium, retryTiming);
  return writeJob_.StartWrite(TWriteJob::TMode::kDisc, std::move(target), cacheBytes_,
                              WriteDoneNotifier());
}

bool TDiscForgePro::BurnImageFile(const std::u16string& path) {
  WaitForJob();
  device_.lastErrorText.clear();
  std::string file = platform::Utf16ToPath(path);
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    b_.errorCode = kErrorOpeningFile;
    return false;
  }
  // Random bytes or a cut-off image would be burned and reported done.
  const std::string problem = IsoImageProblem(fd);
  close(fd);
  if (!problem.empty()) {
    device_.lastErrorText = problem;
    b_.errorCode = kErrorBadImage;
    return false;
  }
  b_.layout.volumeSize = 0;
  uint8_t medium = device_.GetMediumType();
  if (RefuseUnwritable(medium)) return false;
  device_.ResetSpeedStatistics();
  auto target = std::make_unique<TDiscWriteTarget>(b_, device_, true, medium, retryTiming);
  return writeJob_.StartWrite(TWriteJob::TMode::kImageToDisc, std::move(target), cacheBytes_,
                              WriteDoneNotifier(), file);
}

bool TDiscForgePro::VerifyDisc() {
  WaitForJob();
  b_.status = kStatusVerifying;
  b_.abort = false;
  device_.ResetSpeedStatistics();
  b_.sectorsVerified = 0;
  auto handler = OnVerifyDone;
  auto problemHandler = OnVerifyProblem;
  verifyThread_ = std::make_unique<TVerifyDiscThread>(
      b_, [this](uint32_t lba, uint16_t count, uint8_t* out) { return device_.ReadSectors(lba, count, out); },
      [this, handler](int32_t fileId, bool failed) {
        if (handler) Post([this, handler, fileId, failed] { handler(this, 0, fileId, failed); });
      },
      [this, problemHandler](const std::string& text) {
        if (problemHandler) Post([this, problemHandler, text] { problemHandler(this, text); });
      });
  verifyThread_->Start();
  return true;
}

bool TDiscForgePro::EraseDisc(bool quick) {
  WaitForJob();
  device_.lastErrorText.clear();
  b_.abort = false;
  b_.status = kStatusErasing;
  device_.eraseQuick = quick;
  auto handler = OnEraseDone;
  eraseThread_ = std::make_unique<TEraseThread>(
      b_, device_, quick,
      [this, handler](bool failed) {
        if (handler) Post([this, handler, failed] { handler(this, 0, failed); });
      },
      retryTiming.Limits(retryTiming.notReadyPollMs));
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
  // A session number is not a track number: on a disc with several tracks
  // per session they differ, so the session's start is looked up as such.
  uint32_t sessionStart = 0, sessionSize = 0;
  const bool found = n != 0 && device_.FindSessionStart(n, &sessionStart, &sessionSize);
  bool imported = false;
  if (found) {
    TImportLimits limits;
    // Records pointing past the session's recorded sectors are dropped (and noted).
    if (sessionSize > 0) limits.endSector = sessionStart + sessionSize;
    TImportResult result = ImportTree(
        b_,
        [this](uint32_t lba, uint16_t count, uint8_t* out) { return device_.ReadSectors(lba, count, out); },
        sessionStart, target, limits);
    importNotes_ = std::move(result.dropped);
    imported = result.descriptorFound;
    if (imported && !result.beyondWritten.empty()) {
      // Carried on, such a file would be listed at its full size with data
      // that never reached the disc: the import fails and names it.
      const size_t more = result.beyondWritten.size() - 1;
      device_.lastErrorText = "Session " + std::to_string(n) + " lists the file \"" + result.beyondWritten.front() +
                              "\"" + (more ? " and " + std::to_string(more) + " more" : std::string()) +
                              " with data beyond what was written on the disc: the burn of that session did not finish";
      b_.status = kStatusIdle;
      return 0;
    }
  }
  b_.status = kStatusIdle;
  if (!imported) {
    // Burning on without the old tree would hide its files: the caller must know.
    device_.lastErrorText = "Session " + std::to_string(n) + " could not be imported: " +
                            (found ? "no volume descriptor at its start" : "the drive does not tell where it starts");
    return 0;
  }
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
