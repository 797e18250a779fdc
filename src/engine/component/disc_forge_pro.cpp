/*
 * Implements the component's options, image tree, image-file saving, abort and error queries by
 * forwarding to the image builder `b_`, the block cache and the write job, all of which share the
 * builder's status, abort flag and error code. Layouts are computed lazily: any tree option that
 * clears `layoutValid` makes the next save recompute it. Completion handlers are copied when a job
 * starts and reach the caller through Post, either on the dispatcher's thread or inline on the
 * job's thread.
 */
#include "engine/component/disc_forge_pro.h"

#include "engine/boot/boot_image.h"
#include "engine/iso/layout.h"
#include "platform/text_codec.h"

namespace qmk::engine {

// `writeJob_` is built from references to `b_` and `cache_`, so both must stay declared before it
// in the class to be constructed first. Burn-proof and close-after-command start switched on.
TDiscForgePro::TDiscForgePro(platform::IDispatcher* dispatcher)
    : dispatcher_(dispatcher), writeJob_(b_, cache_) {
  device_.SetBurnProof(true);
  device_.SetCloseAfterCommand(true);
}

// A running write is aborted before the join so its threads stop instead of finishing the whole
// volume; every thread is joined before the device they use is closed.
TDiscForgePro::~TDiscForgePro() {
  if (writeJob_.Running()) Abort();
  writeJob_.Join();
  if (verifyThread_) verifyThread_->Join();
  if (eraseThread_) eraseThread_->Join();
  device_.CloseDevice();
}

// With no dispatcher the task runs synchronously on the calling thread, which for job events is
// the job's own thread.
void TDiscForgePro::Post(std::function<void()> task) {
  if (dispatcher_) {
    dispatcher_->Post(std::move(task));
  } else {
    task();
  }
}

std::string TDiscForgePro::Version() const { return "Quillmark data engine 1.0"; }

void TDiscForgePro::SetVolumeID(const std::u16string& id) {
  // Kept as 8-bit text of at most 32 bytes, and as UTF-16 converted from it.
  b_.volumeId8 = platform::Utf16ToCp1252(id.substr(0, 32));
  b_.volumeId16 = platform::Cp1252ToUtf16(b_.volumeId8);
}

// The product is taken in 64 bits so a large MiB count cannot wrap before the clamp; for example 0
// MiB gives 0 bytes and is raised to kMinCacheBytes.
void TDiscForgePro::SetCacheSize(uint32_t mib) {
  if (mib > kMaxCacheMiB) mib = kMaxCacheMiB;
  uint64_t bytes = static_cast<uint64_t>(mib) * 1024 * 1024;
  cacheBytes_ = bytes < kMinCacheBytes ? kMinCacheBytes : static_cast<uint32_t>(bytes);
}

// Refusals are silent: a caller learns whether the image was taken only by reading BootImage
// afterwards.
void TDiscForgePro::SetBootImage(const std::u16string& path) {
  if (path.empty()) return;
  auto size = boot::BootImageFileSize(path);
  if (!size || !boot::BootMediaFor(*size)) return;
  boot::SetBootImage(b_, path);
}

void TDiscForgePro::Clear() { engine::Clear(b_); }

TDirEntry* TDiscForgePro::CreateFolder(const std::u16string& parentPath, const std::u16string& name) {
  return engine::CreateFolder(b_, parentPath, name);
}

// Rebound on every add, so a handler assigned or cleared between adds takes effect; the wrapper
// supplies this object as the sender.
void TDiscForgePro::PassOnAddFile() {
  if (OnAddFile) {
    b_.onAddFile = [this](const std::u16string* path, TFindData& data, bool& skip) {
      OnAddFile(this, path, data, skip);
    };
  } else {
    b_.onAddFile = nullptr;
  }
}

TAddResult TDiscForgePro::AddFile(const std::u16string& folderPath, const std::u16string& sourcePath,
                                  const std::u16string& shortName, const std::u16string& longName) {
  PassOnAddFile();
  return engine::AddFile(b_, folderPath, sourcePath, shortName, longName);
}

TAddResult TDiscForgePro::AddFoundFile(const std::u16string& folderPath, const std::u16string& sourcePath,
                                       const TFindData& found, const std::u16string& longName) {
  PassOnAddFile();
  return engine::AddFoundFile(b_, folderPath, sourcePath, found, u"", longName);
}

void TDiscForgePro::SetSourceInfo(TFileEntry& entry, const TPosixInfo& info, const std::string& rockRidgeName,
                                  const std::string& linkTarget) {
  engine::SetSourceInfo(b_, entry, info, rockRidgeName, linkTarget);
}

uint32_t TDiscForgePro::ComputeLayout() { return iso::ComputeLayout(b_); }

// An index past the file table gives an empty string rather than failing.
std::u16string TDiscForgePro::FileSourcePath(uint32_t index) const {
  return index < b_.files.size() ? SourcePath(b_, *b_.files[index]) : std::u16string();
}

std::u16string TDiscForgePro::FileLongName(uint32_t index) const {
  return index < b_.files.size() ? std::u16string(b_.files[index]->longName) : std::u16string();
}

TWriteDoneFn TDiscForgePro::WriteDoneNotifier() {
  // The handler is copied before the job's threads start: a write that ends
  // at once still finds it, and a later assignment races with nothing.
  return [this, handler = OnWriteDone](bool failed) {
    // The device id is always reported as 0.
    if (handler) Post([this, handler, failed] { handler(this, 0, failed); });
  };
}

bool TDiscForgePro::SaveImageFile(const std::u16string& path) {
  // Recomputes only when an option change or new content has cleared the layout.
  if (!b_.layoutValid) ComputeLayout();
  return writeJob_.SaveImageFile(path, cacheBytes_, WriteDoneNotifier());
}

void TDiscForgePro::Abort() {
  b_.errorCode = kErrorAborted;
  b_.status = kStatusAborted;
  // Notify wakes threads blocked on the cache so they see the abort flag set just before.
  b_.abort = true;
  cache_.Notify();
}

void TDiscForgePro::WaitForJob() {
  writeJob_.Join();
  if (verifyThread_) verifyThread_->Join();
  if (eraseThread_) eraseThread_->Join();
}

uint32_t TDiscForgePro::LastError() {
  // The engine's own error first; otherwise the drive's last additional
  // sense code and qualifier.
  lastErrorCode_ = writeJob_.TakeError();
  // The result is kept in `lastErrorCode_`, which LastErrorText falls back on when the builder has
  // no error of its own.
  if (lastErrorCode_ == kErrorNone) lastErrorCode_ = device_.TakeLastSenseWord();
  return lastErrorCode_;
}

// The code is chosen in order: the builder's error, the last LastError result, then the drive's
// current sense word, which is only read and not taken.
std::string TDiscForgePro::LastErrorText() {
  uint32_t code = b_.errorCode;
  if (code == kErrorNone) code = lastErrorCode_;
  if (code == kErrorNone) code = device_.LastSenseWord();
  // A drive's failure is told in the drive's words where the job kept them.
  if ((code == kErrorNone || code >= kErrorNotWritable) && !device_.lastErrorText.empty()) return device_.lastErrorText;
  return writeJob_.ErrorText(code);
}

}  // namespace qmk::engine
