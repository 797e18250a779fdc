// The decoding window's logic without any user interface: answers duration
// queries for the compilation's audio list and, for an audio CD, turns every
// source (audio file or CD track) into a CD-quality WAV file, then hands over
// to the audio write. Files decode side by side on every core (as many at
// once as memory and the WAV folder's free space allow; CD tracks one at a
// time, the drive reads one place at once); each output is the same as a
// decode on its own. The host is called only from the thread that called
// StartRun, and its log sees the sources in their order. The window that
// owns the decoder implements IDecodeHost; it may run the decoding on a
// worker thread as long as the host's callbacks reach the user interface
// safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode/cd_audio_drives.h"
#include "audio/decode/decode_file.h"
#include "audio/decode/decode_texts.h"

namespace qmk::audio {

// A report names one track (the first of the run not finished yet) and
// tells how far the whole run is.
struct TDecodeProgress {
  std::size_t fileIndex = 0;
  // File index * 100 (the bar's maximum is 100 * the number of sources).
  int gaugePosition = 0;
  double fileFraction = 0;   // part of the named file done, 0-1
  std::string trackName;     // the source's file name, for the label and its hint
  // The work of the whole run done so far, 100 for each source finished and
  // the part done of each source being decoded: the bar's position.
  std::uint64_t runDone = 0;
};

class IDecodeHost {
 public:
  virtual ~IDecodeHost() = default;
  // The audio job's abort flag (set by the progress window's button).
  virtual bool AbortRequested() = 0;
  // Progress window, when open: gauge, track-name label and hint.
  virtual void ShowProgress(const TDecodeProgress& progress) = 0;
  // Lets the user interface handle pending events between buffers.
  virtual void ProcessPendingEvents() {}
  // A line for the main window's log. Plain text: the log escapes it.
  virtual void LogLine(const std::string& text) = 0;
  // The run stopped because of the abort flag: the main window winds up
  // the audio job (closes the progress window, status "Convert audio
  // process done").
  virtual void ConversionAborted() = 0;
  // Every source is done; WavFiles() is the track list.
  virtual void StartAudioWrite() = 0;
};

// What became of one source of a run.
struct TDecodedSource {
  std::string sourcePath;
  std::string wavPath;    // the track's file (the source itself when used as is); empty when left out
  bool usedAsIs = false;  // already a CD-quality WAV file
  TDecodeFileResult result;
};

class TAudioDecoder {
 public:
  // `cdDrives` may be null when no drive layer is present: CD tracks then
  // measure -1 and fail to decode.
  TAudioDecoder(IDecodeHost& host, const IDecodeTexts& texts, ICdAudioDrives* cdDrives = nullptr);

  // Seconds of audio by the upper-cased extension, or -1 (unknown type,
  // failure, or not above 0).
  double GetAudioDuration(const std::string& path);
  double GetFileDuration(const std::string& path);
  double GetCDTrackDuration(const std::string& path);
  // Index of the drive with this letter, or -1.
  int FindCDDrive(char letter);
  static bool IsCDQualityWav(const std::string& path);

  // How many files decode at once: 0 (the default) means one per core; 1
  // decodes on the caller's thread. Fewer when memory is short.
  void SetMaxParallel(std::size_t workers) { maxParallel_ = workers; }
  // How many files a run of `sources` files decodes at once.
  std::size_t ParallelFor(std::size_t sources) const;

  // Runs over `sources` into `wavFolder` (created when missing) and returns
  // when every source is done or the abort flag ended the run. With no
  // sources nothing starts.
  void StartRun(std::vector<std::string> sources, std::string wavFolder);

  const std::vector<std::string>& WavFiles() const { return wavFiles_; }
  // Every source done, in the order of the sources; after an abort also the
  // files it cut short (outcome kAborted, no tracks) and those finished
  // beside them, so that whoever started the run can delete what it created.
  const std::vector<TDecodedSource>& Decoded() const { return decoded_; }
  std::size_t DecodeIndex() const { return decodeIndex_; }
  bool Running() const { return running_; }

  // The WAV name of a source: WAV folder + name without extension + ".wav",
  // with " (2)", " (3)", ... added when that name is already taken in this
  // run or any file (or link) has it. The file is created exclusively.
  std::string WavPathFor(const std::string& sourcePath) const;

 private:
  struct TTask;
  struct TRun;
  void Worker(TRun& run);
  TDecodeFileResult DecodeTask(const TTask& task, const TDecodeCallbacks& callbacks);
  void Finalize(TRun& run, std::size_t index);

  IDecodeHost& host_;
  const IDecodeTexts& texts_;
  ICdAudioDrives* cdDrives_;

  std::vector<std::string> sources_;
  std::string wavFolder_;
  std::vector<std::string> wavFiles_;
  std::vector<TDecodedSource> decoded_;
  // Names given to the run's outputs, taken or not.
  std::vector<std::string> reserved_;
  std::size_t decodeIndex_ = 0;
  bool running_ = false;
  std::size_t maxParallel_ = 0;
};

// File name without folder and extension ("C:\a\b.mp3" and "/a/b.mp3" give "b").
std::string SourceStem(const std::string& path);
// File name without folder.
std::string SourceFileName(const std::string& path);

}  // namespace qmk::audio
