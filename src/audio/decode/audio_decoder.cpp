#include "audio/decode/audio_decoder.h"

#include <filesystem>
#include <system_error>

#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace fs = std::filesystem;

std::string SourceFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SourceStem(const std::string& path) {
  const std::string name = SourceFileName(path);
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

TAudioDecoder::TAudioDecoder(IDecodeHost& host, const IDecodeTexts& texts,
                             ICdAudioDrives* cdDrives)
    : host_(host), texts_(texts), cdDrives_(cdDrives) {}

std::string TAudioDecoder::WavPathFor(const std::string& sourcePath) const {
  std::string folder = wavFolder_;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string stem = SourceStem(sourcePath);
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string candidate =
        folder + stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".wav";
    bool taken = candidate == sourcePath;
    for (const auto& used : wavFiles_) taken = taken || used == candidate;
    // Whatever already has the name is someone's file (the user's own
    // recording in the WAV folder, a source of the run, a dangling link):
    // the converted file gets a name of its own.
    taken = taken || fs::exists(fs::symlink_status(candidate, ec));
    if (!taken) return candidate;
  }
}

void TAudioDecoder::StartRun(std::vector<std::string> sources, std::string wavFolder) {
  sources_ = std::move(sources);
  wavFolder_ = std::move(wavFolder);
  wavFiles_.clear();
  decoded_.clear();
  decodeIndex_ = 0;
  running_ = false;
  if (sources_.empty()) return;
  std::error_code ec;
  fs::create_directories(wavFolder_, ec);
  running_ = true;
  DecodeToWav(sources_[0]);
}

void TAudioDecoder::DecodeToWav(const std::string& path) {
  if (inDecode_) {
    nextQueued_ = true;
    nextPath_ = path;
    return;
  }
  inDecode_ = true;
  std::string currentPath = path;
  for (;;) {
    DecodeOne(currentPath);
    if (!nextQueued_) break;
    nextQueued_ = false;
    currentPath = std::move(nextPath_);
  }
  inDecode_ = false;
}

void TAudioDecoder::ReportProgress(double fraction, const std::string& trackName) {
  TDecodeProgress progress;
  progress.fileIndex = decodeIndex_;
  progress.gaugePosition = static_cast<int>(decodeIndex_ * 100);
  progress.fileFraction = fraction;
  progress.trackName = trackName;
  host_.ShowProgress(progress);
}

void TAudioDecoder::DecodeOne(const std::string& path) {
  current_ = TDecodedSource{};
  current_.sourcePath = path;
  const bool cdTrack = IsCdTrackPath(path);
  if (!cdTrack && IsCDQualityWav(path)) {
    current_.result.outcome = TDecodeOutcome::kConverted;
    DecodeDone(true);
    return;
  }
  const std::string trackName = SourceFileName(path);
  ReportProgress(0, trackName);
  host_.ProcessPendingEvents();

  TDecodeCallbacks callbacks;
  callbacks.abortRequested = [this] { return host_.AbortRequested(); };
  callbacks.bufferDone = [this, &trackName](double fraction) {
    ReportProgress(fraction, trackName);
    host_.ProcessPendingEvents();
  };
  const std::string wavPath = WavPathFor(path);
  if (cdTrack) {
    TCdTrackRef ref;
    if (!cdDrives_ || !ParseCdTrackPath(path, ref)) {
      current_.result.errorText = "not a CD track of a known drive";
    } else {
      current_.result = DecodeCdTrackToWav(*cdDrives_, FindCDDrive(ref.driveLetter),
                                           ref.trackNumber - 1, wavPath, callbacks);
    }
  } else {
    current_.result = DecodeFileToWav(path, wavPath, callbacks);
  }
  if (current_.result.outcome != TDecodeOutcome::kFailed) current_.wavPath = wavPath;
  DecodeDone(false);
}

void TAudioDecoder::DecodeDone(bool usedAsIs) {
  if (host_.AbortRequested()) {
    running_ = false;
    nextQueued_ = false;
    // The file cut short by the abort is listed too, so that whoever
    // started the run can delete what it created.
    if (!usedAsIs && !current_.wavPath.empty()) decoded_.push_back(current_);
    host_.ConversionAborted();
    return;
  }
  current_.usedAsIs = usedAsIs;
  const std::string stem = SourceStem(current_.sourcePath);
  const TDecodeFileResult& result = current_.result;
  if (usedAsIs) current_.wavPath = current_.sourcePath;
  if (result.outcome == TDecodeOutcome::kFailed || current_.wavPath.empty()) {
    // Left out: an empty track would only be silence on the disc.
    host_.LogLine(texts_.Text(TDecodeText::kCannotDecode, stem, result.errorText));
  } else {
    if (result.outcome == TDecodeOutcome::kPartial) {
      host_.LogLine(texts_.Text(TDecodeText::kPartlyDecoded, stem, result.errorText));
    }
    wavFiles_.push_back(current_.wavPath);
    host_.LogLine(texts_.Text(TDecodeText::kFileConverted, stem, std::string()));
  }
  decoded_.push_back(current_);

  ++decodeIndex_;
  if (decodeIndex_ >= sources_.size()) {
    running_ = false;
    host_.StartAudioWrite();
  } else {
    DecodeToWav(sources_[decodeIndex_]);
  }
}

}  // namespace qmk::audio
