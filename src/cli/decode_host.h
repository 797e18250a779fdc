// The decoder's view of a command-line job: progress on the terminal, log
// lines through the command's own log.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "audio/decode/audio_decoder.h"

namespace qmk::cli {

class TCliDecodeHost : public audio::IDecodeHost {
 public:
  TCliDecodeHost(bool showProgress, std::function<void(const std::string&)> log)
      : showProgress_(showProgress), log_(std::move(log)) {}

  bool AbortRequested() override { return false; }
  void ShowProgress(const audio::TDecodeProgress& progress) override {
    if (!showProgress_) return;
    std::fprintf(stderr, "\r%3d%%  %s\033[K", static_cast<int>(progress.fileFraction * 100),
                 progress.trackName.c_str());
    std::fflush(stderr);
  }
  void LogLine(const std::string& text) override {
    if (showProgress_) std::fputs("\r\033[K", stderr);
    log_(text);
  }
  void ConversionAborted() override {}
  void StartAudioWrite() override {}

 private:
  bool showProgress_;
  std::function<void(const std::string&)> log_;
};

}  // namespace qmk::cli
