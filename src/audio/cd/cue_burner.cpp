/*
 * Collects the files, tracks and index positions of an audio burn and starts it. AddTrackFile
 * opens a file entry, AddTrack and SetPregap act on that file's last track, and AddIndex or
 * AddIndexFrames record positions counted from the start of that file. Burn turns the list into a
 * cue sheet and starts a TCueCacheThread on its write queue. Once the cache reports Ready, Burn
 * hands it to a TThreadedWrite. WaitForBurn and the destructor join that writer before the cache
 * is released.
 */
#include "audio/cd/cue_burner.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "audio/cd/burn_texts.h"
#include "audio/cd/threaded_write.h"
#include "device/audio_transport.h"

namespace qmk::audio {

TCueBurner::TCueBurner() {
  // Track at once is the default; the lead-in CD-Text flag is only set in the cue sheet for the
  // other write methods.
  WriteMethod = TWriteMethod::wmTAO;
}

TCueBurner::~TCueBurner() {
  // The writer is built on the cache, so it is joined before the cache is reset.
  WaitForBurn();
  cache_.reset();
}

bool TCueBurner::ASPIInitialized() const {
  return qmk::audio::ASPIInitialized();
}

void TCueBurner::SetWriteSpeed(uint16_t speed) {
  SetCDSpeed(ReadSpeed, speed);
  writeSpeed_ = speed;
}

void TCueBurner::SetCacheSize(uint64_t bytes) {
  const uint64_t mib = 1048576;
  // Rounds down to whole MiB with a 2 MiB floor: 5,500,000 bytes gives 5,242,880, and 1,000,000
  // rounds to 0 and becomes 2,097,152.
  cacheSize_ = bytes / mib * mib;
  if (cacheSize_ < 2 * mib) cacheSize_ = 2 * mib;
}

TTrack* TCueBurner::CurrentTrack() {
  if (files_.empty() || files_.back().tracks.empty()) return nullptr;
  return &files_.back().tracks.back();
}

bool TCueBurner::ClearTracks() {
  files_.clear();
  cue_ = TCueBuild{};
  lastIndexPosition_ = 0;
  return true;
}

bool TCueBurner::AddTrackFile(const std::string& fileName, int fileType) {
  TFiles file;
  file.fileName = fileName;
  file.fileType = static_cast<uint8_t>(fileType);
  if (fileType == 0) {
    uint32_t header = 0;
    uint64_t dataBytes = 0;
    if (!MeasureCdWav(fileName, &header, &dataBytes)) return false;
    file.headerSize = header;
    file.dataBytes = dataBytes;
    file.lengthFrames = FramesFor(dataBytes);
    // Drives and players refuse tracks under four seconds: the rest is silence.
    if (file.lengthFrames < kMinTrackFrames) {
      file.paddedFrames = static_cast<uint32_t>(kMinTrackFrames - file.lengthFrames);
      file.lengthFrames = kMinTrackFrames;
      Debug("TRACK SHORTER THAN 4 SECONDS PADDED WITH SILENCE \"" + fileName + "\"", 1);
    }
  } else if (fileType == 2) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(fileName, ec);
    if (ec) return false;
    file.dataBytes = size;
    file.lengthFrames = FramesFor(size);
  }
  files_.push_back(std::move(file));
  // Positions are counted within each file, so the ordering check starts over with every new file.
  lastIndexPosition_ = 0;
  return true;
}

void TCueBurner::AddTrack(uint8_t trackType) {
  if (files_.empty()) return;
  TTrack track;
  track.trackType = trackType;
  files_.back().tracks.push_back(track);
}

bool TCueBurner::AddIndex(uint32_t minute, uint32_t second, uint32_t frame) {
  // At 75 frames a second and 4500 a minute, 1:02:10 gives 4500 + 150 + 10 = 4660.
  return AddIndexFrames(minute * 4500 + second * 75 + frame);
}

bool TCueBurner::AddIndexFrames(uint32_t position) {
  TTrack* track = CurrentTrack();
  if (!track) return false;
  TFiles& file = files_.back();
  // Once a nonzero position is recorded for this file, each further index must lie strictly after
  // it.
  if (lastIndexPosition_ != 0 &&
      (position <= lastIndexPosition_ || track->indexCount >= kMaxTrackIndexes))
    return false;
  // The table holds 10000 positions per file and a track at most 100.
  if (file.indexPositions.size() >= kMaxIndexes || track->indexCount >= kMaxTrackIndexes)
    return false;
  // Positions past the file's end would give negative lengths.
  if (position > file.lengthFrames) return false;
  const size_t count = file.indexPositions.size();
  file.indexPositions.push_back(position);
  // The newest index runs to the file's end, and the index before it is cut to end where this one
  // starts: a 10000-frame file with indexes at 0 and 3000 gets lengths 3000 and 7000.
  file.indexLengths.push_back(static_cast<uint32_t>(file.lengthFrames - position));
  if (count > 0) file.indexLengths[count - 1] = position - file.indexPositions[count - 1];
  ++track->indexCount;
  lastIndexPosition_ = position;
  return true;
}

void TCueBurner::SetPregap(uint32_t frames) {
  if (TTrack* track = CurrentTrack()) track->pregap = frames;
}

bool TCueBurner::CanBurn() {
  uint8_t info[56] = {};
  if (!ReadDiscInformation(56, info)) return false;
  // The disc status is the low two bits of byte 2 of READ DISC INFORMATION: 0 is empty and 1 is
  // incomplete; any other value is refused.
  const uint8_t status = info[2] & 0x03;
  return status == 0 || status == 1;
}

std::string TCueBurner::CurrentFileName() const {
  std::lock_guard<std::mutex> guard(nameLock_);
  return currentFileName_;
}

void TCueBurner::SetCurrentFileName(const std::string& name) {
  std::lock_guard<std::mutex> guard(nameLock_);
  currentFileName_ = name;
}

void TCueBurner::WaitForBurn() {
  if (writer_) writer_->Join();
  writer_.reset();
}

bool TCueBurner::Burn() {
  WaitForBurn();
  cache_.reset();
  if (!CanBurn()) {
    Debug(kTextNotWritable, 4);
    if (IsErasable()) Debug(kTextButErasable, 4);
    return false;
  }
  cue_ = BuildCueSheet(files_, WriteMethod);
  // A list the drive could not be given whole is not burned at all.
  if (cue_.result != 0) return false;
  // The lead-in entry's sub-channel form tells the drive that the host sends
  // the lead-in's R-W data (the CD-Text) before the program area.
  if (WriteMethod != TWriteMethod::wmTAO && !CdTextPacks.empty()) cue_.cueSheet.front()[3] |= kCueLeadInTextForm;
  // Cleared before the cache starts, so an Abort left over from an earlier burn does not stop this
  // one.
  abort_ = false;
  bytesSent_ = 0;
  cache_ = std::make_unique<TCueCacheThread>(cacheSize_, cue_.queue, kLeadBytes, cue_.totalBytes);
  // Polls every 100 ms. The cache becomes Ready once it is nearly full or has read the whole
  // queue, and only then is the writer created.
  for (;;) {
    if (cache_->Ready()) {
      writer_ = std::make_unique<TThreadedWrite>(*this, *cache_);
      return true;
    }
    std::string error = cache_->ErrorText();
    if (error.empty() && abort_) {
      cache_->StopCache();
      error = kTextAborted;
    }
    if (!error.empty()) {
      SetCurrentFileName(cache_->CurrentFile());
      // On these failures OnWriteDone runs on the calling thread before Burn returns false; the
      // earlier false returns call nothing.
      if (OnWriteDone) OnWriteDone(this, error);
      cache_.reset();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TCueBurner::Abort() {
  abort_ = true;
}

int TCueBurner::CacheFillPercent() const {
  if (!cache_ || cacheSize_ == 0) return 0;
  // For example, 3 MiB held in a 4 MiB cache gives 75.
  return static_cast<int>(std::lround(double(cache_->BytesHeld()) * 100.0 / double(cacheSize_)));
}

}  // namespace qmk::audio
