/*
 * Writes the built volume on two threads. A cache thread fills the block cache with the header,
 * the files and the UDF regions, and the write thread drains that cache into an IWriteTarget.
 * StartWrite does the shared preparation: it builds the header, resets the cache and starts the
 * cache thread, then blocks until the cache is primed before it launches Execute. SaveImageFile is
 * StartWrite with a temporary image-file target. Execute calls onDone only after the cache thread
 * has ended and the target is closed. Errors wait in the builder's atomic errorCode until
 * TakeError reads them.
 */
#include "engine/write/write_job.h"

#include <chrono>
#include <thread>

#include "engine/iso/header.h"
#include "engine/udf/udf_bridge.h"
#include "engine/write/image_file_target.h"
#include "platform/text_codec.h"

namespace qmk::engine {

// Without the bridge the regions stay empty, so the cache thread gets no UDF callbacks. The entry
// writer is owned through a shared_ptr inside the lambda, so it lives as long as any copy of the
// std::function. The anchor lambda captures the builder by reference, so the builder must outlive
// the regions.
TCacheRegions UdfRegions(const TImageBuilder& b) {
  TCacheRegions regions;
  if (!b.udfBridge) return regions;
  regions.udfEntrySectors = b.udf.entrySectors;
  auto writer = std::make_shared<udf::TUdfEntryWriter>(b);
  regions.generateUdfEntries = [writer](uint32_t first, uint32_t sectors, uint8_t* out) {
    writer->Generate(first, sectors, out);
  };
  regions.writeUdfAnchor = [&b](uint8_t* sector) { udf::UDFWriteAnchor(b, sector, b.udf.lastSector); };
  return regions;
}

TWriteJob::TWriteJob(TImageBuilder& builder, TBlockCache& cache) : b_(builder), cache_(cache) {}

// A running write is first told to stop through the builder's abort flag, so destruction does not
// wait for a whole volume to be written.
TWriteJob::~TWriteJob() {
  if (running_) b_.abort = true;
  Join();
}

void TWriteJob::Join() {
  if (writeThread_.joinable()) writeThread_.join();
  if (cacheThread_) cacheThread_->Join();
}

bool TWriteJob::SaveImageFile(const std::u16string& path, uint32_t cacheBytes, TWriteDoneFn onDone) {
  // The previous run's threads are joined before imagePath_ changes and a new target is made,
  // because those threads may still use the old ones.
  Join();
  imagePath_ = path;
  auto target = std::make_unique<TImageFileTarget>(platform::Utf16ToPath(path));
  // When the file cannot be created the run never starts and onDone is never called; the caller
  // only sees false.
  if (!target->Create()) {
    b_.errorCode = kErrorCreatingFile;
    return false;
  }
  // An image always starts at sector 0, whatever a burn before it used.
  b_.layout.sessionStart = 0;
  b_.layout.volumeSpaceBase = 0;
  return StartWrite(TMode::kSave, std::move(target), cacheBytes, std::move(onDone));
}

bool TWriteJob::StartWrite(TMode mode, std::unique_ptr<IWriteTarget> target, uint32_t cacheBytes,
                           TWriteDoneFn onDone, std::string imagePath) {
  Join();
  mode_ = mode;
  target_ = std::move(target);
  // Image-to-disc streams an existing image, so it builds no header. In the other modes a failed
  // build closes the target as failed and returns without onDone.
  if (mode != TMode::kImageToDisc && !iso::BuildHeader(b_)) {
    b_.errorCode = kErrorDataNotPrepared;
    target_->Close(true);
    return false;
  }
  regions = mode == TMode::kImageToDisc ? TCacheRegions{} : UdfRegions(b_);
  onDone_ = std::move(onDone);
  b_.abort = false;
  b_.errorCode = kErrorNone;
  // The capacity in blocks comes from integer division, so a remainder below kBlockSize is
  // dropped. The volume size is 0 for image-to-disc, where the cache thread reads an image file
  // instead of the compilation.
  cache_.Reset(cacheBytes / kBlockSize, mode == TMode::kImageToDisc ? 0 : b_.layout.volumeSize);
  cacheThread_ = std::make_unique<TCacheThread>(
      b_, cache_,
      mode == TMode::kImageToDisc ? TCacheThread::TMode::kImageFile : TCacheThread::TMode::kCompilation,
      std::move(imagePath), regions);
  // running_ is set before the cache thread starts, so the destructor's abort path also covers the
  // priming wait below.
  running_ = true;
  cacheThread_->Start();

  // The caller waits until the cache is primed so the writer never starts
  // on an empty cache.
  while (!cache_.primed) {
    // An abort while the cache is priming joins the cache thread, closes the target as failed and
    // reports onDone(true) before returning false.
    if (b_.abort) {
      cacheThread_->Join();
      target_->Close(true);
      running_ = false;
      if (onDone_) onDone_(true);
      return false;
    }
    cache_.WaitForChange(100);
  }
  // The thread captures this, so the job must outlive it until Join.
  writeThread_ = std::thread([this] { Execute(); });
  return true;
}

void TWriteJob::Execute() {
  b_.status = kStatusWriting;
  b_.sectorsWritten = 0;
  bool failed = false;

  if (!target_->Open()) failed = true;
  TBlockBuffer writeBuffer;
  while (!failed) {
    uint32_t fileIndex = 0;
    // The return value is a byte count. 0 ends the stream, and a negative value means no block is
    // ready yet, so the loop waits up to 10 ms and asks again.
    int32_t n = cache_.TakeBlock(writeBuffer, fileIndex, b_.abort);
    if (n == 0) break;
    if (n < 0) {
      cache_.WaitForBlock(10);
      continue;
    }
    b_.currentWriteFile = fileIndex;
    if (!target_->Write(writeBuffer.get(), static_cast<uint32_t>(n))) {
      failed = true;
      break;
    }
    // Progress is counted in 2048-byte sectors: a 65536-byte block adds 32.
    b_.sectorsWritten += static_cast<uint32_t>(n) / 2048;
  }

  // A stream that ended early (a cache that stopped short, a miscounted
  // layout) would close a session that lacks its last sectors.
  if (!failed && !b_.abort && b_.sectorsWritten != b_.layout.volumeSize) {
    uint32_t none = kErrorNone;
    // The compare-exchange records the incomplete-write code only when no other code is set, so an
    // earlier code from the cache thread survives.
    b_.errorCode.compare_exchange_strong(none, kErrorIncompleteWrite);
    failed = true;
  }
  if (failed) {
    // The cache thread stops at its next check.
    // An image file that cannot be written is error 3; a drive's refusal
    // stays readable as the drive's sense through LastError.
    if (b_.errorCode == kErrorNone && mode_ == TMode::kSave) b_.errorCode = kErrorCreatingFile;
    // Setting abort and notifying the cache wakes the cache thread at once instead of after its
    // next wait.
    b_.abort = true;
    cache_.Notify();
    b_.status = kStatusWriteFailed;
  } else {
    b_.status = kStatusClosing;
  }

  // The cache thread has always ended before completion is reported.
  while (!cache_.threadEnded) cache_.WaitForChange(100);
  // A code the cache thread recorded fails the run even when every block reached the target.
  failed = failed || b_.errorCode != kErrorNone;
  // The target learns whether the run failed, and a Close that fails turns a good run into a
  // failed one.
  if (!target_->Close(failed)) failed = true;
  cache_.Release(std::move(writeBuffer));
  b_.status = kStatusIdle;
  // running_ is cleared before the callback, so Running() is already false inside onDone.
  running_ = false;
  if (onDone_) onDone_(failed);
}

// The exchange reads and clears the code in one step, so each code is reported once.
uint32_t TWriteJob::TakeError() { return b_.errorCode.exchange(kErrorNone); }

// Codes without a case of their own are printed as a hardware error with their number. File names
// are converted from UTF-16 only when present.
std::string EngineErrorText(uint32_t code, const std::u16string& readPath, const std::u16string& imagePath) {
  switch (code) {
    case kErrorNone:
      return "Unknown/No Error!";
    case kErrorDataNotPrepared:
      return "Data not prepared ";
    case kErrorOpeningFile:
      if (readPath.empty()) return "Error opening file";
      return "Error opening file \\" + platform::Utf16ToPath(readPath) + "\\";
    case kErrorSourceShrunk:
      return "File \\" + platform::Utf16ToPath(readPath) + "\\ is shorter than when it was added";
    case kErrorCreatingFile:
      if (imagePath.empty()) return "Error creating file";
      return "Error creating file \\" + platform::Utf16ToPath(imagePath) + "\\";
    case kErrorAborted:
      return "Aborted by user";
    case kErrorOpenSession:
      return "The disc holds a track left open by a burn that did not finish; nothing was written";
    case kErrorIncompleteWrite:
      return "The write ended before the whole volume was written";
    case kErrorNotWritable:
      return "Medium is not writable";
    case kErrorBadImage:
      return "The file is not a complete ISO image";
    default:
      return "Hardware Error " + std::to_string(code);
  }
}

std::string TWriteJob::ErrorText(uint32_t code) const {
  // readPath is the file the cache is reading at the time of the call. imagePath is the path given
  // to the last SaveImageFile, and it is empty before any save.
  return EngineErrorText(code, cache_.CurrentReadPath(), imagePath_);
}

}  // namespace qmk::engine
