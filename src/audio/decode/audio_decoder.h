// The decoding window's logic without any user interface: answers duration
// queries for the compilation's audio list and, for an audio CD, turns every
// source (audio file or CD track) into a CD-quality WAV file, one after the
// other, then hands over to the audio write. The window that owns it
// implements IDecodeHost; it may run the decoding on a worker thread as long
// as the host's callbacks reach the user interface safely.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/decode/cd_audio_drives.h"
#include "audio/decode/decode_file.h"
#include "audio/decode/decode_texts.h"

namespace qmk::audio {

struct TDecodeProgress {
  std::size_t fileIndex = 0;
  // File index * 100 (the bar's maximum is 100 * the number of sources).
  // A host that wants the bar to move within a file adds fileFraction * 100.
  int gaugePosition = 0;
  double fileFraction = 0;   // part of the current file done, 0-1
  std::string trackName;     // the source's file name, for the label and its hint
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

  // Begins a run over `sources` into `wavFolder` (created when missing):
  // decode index 0, empty WAV list, then DecodeToWav of the first source.
  // With no sources nothing starts.
  void StartRun(std::vector<std::string> sources, std::string wavFolder);
  // Decodes one source of the run and continues with DecodeDone.
  void DecodeToWav(const std::string& path);
  // Ends the current source and starts the next or hands over.
  void DecodeDone(bool usedAsIs);

  const std::vector<std::string>& WavFiles() const { return wavFiles_; }
  // Every source done so far; after an abort the last entry may be the
  // file it cut short (outcome kAborted), which is no track.
  const std::vector<TDecodedSource>& Decoded() const { return decoded_; }
  std::size_t DecodeIndex() const { return decodeIndex_; }
  bool Running() const { return running_; }

  // The WAV name of a source: WAV folder + name without extension + ".wav",
  // with " (2)", " (3)", ... added when that name is already taken in this
  // run or any file (or link) has it. The file is created exclusively.
  std::string WavPathFor(const std::string& sourcePath) const;

 private:
  void DecodeOne(const std::string& path);
  void ReportProgress(double fraction, const std::string& trackName);

  IDecodeHost& host_;
  const IDecodeTexts& texts_;
  ICdAudioDrives* cdDrives_;

  std::vector<std::string> sources_;
  std::string wavFolder_;
  std::vector<std::string> wavFiles_;
  std::vector<TDecodedSource> decoded_;
  std::size_t decodeIndex_ = 0;
  bool running_ = false;

  TDecodedSource current_;
  // DecodeDone starts the next file from inside DecodeToWav; the next file
  // waits here until the current call returns, so a long list does not
  // nest one call per file.
  bool inDecode_ = false;
  bool nextQueued_ = false;
  std::string nextPath_;
};

// File name without folder and extension ("C:\a\b.mp3" and "/a/b.mp3" give "b").
std::string SourceStem(const std::string& path);
// File name without folder.
std::string SourceFileName(const std::string& path);

}  // namespace qmk::audio
