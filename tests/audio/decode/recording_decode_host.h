// A decode host that records what the decoding run tells the main window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio/decode/audio_decoder.h"

namespace qmk::audio::test {

// Test double for IDecodeHost that keeps each notification in public fields, so a test can compare
// the order of log lines, "write" and "aborted" after the run, and can set `abort` to make
// AbortRequested() answer true.
class TRecordingDecodeHost : public IDecodeHost {
 public:
  bool AbortRequested() override { return abort; }
  // Each report is stored and also handed to onProgress when set, so a test can act during the
  // run.
  void ShowProgress(const TDecodeProgress& progress) override {
    this->progress.push_back(progress);
    if (onProgress) onProgress(progress);
  }
  void ProcessPendingEvents() override { ++eventTurns; }
  void LogLine(const std::string& text) override { events.push_back("log " + text); }
  void ConversionAborted() override { events.push_back("aborted"); }
  void StartAudioWrite() override { events.push_back("write"); }

  bool abort = false;
  int eventTurns = 0;
  std::vector<std::string> events;
  std::vector<TDecodeProgress> progress;
  std::function<void(const TDecodeProgress&)> onProgress;
};

}  // namespace qmk::audio::test
