// The decoder's view of a job that decodes files on its way to something
// else (a CUE sheet's tracks, the files an audio CD is verified against):
// the job's log and stop request, and the file being decoded. Only the jobs
// see this header.
#pragma once

#include "audio/decode/audio_decoder.h"
#include "jobs/job.h"

namespace qmk::jobs {

class TDecodePhaseHost : public audio::IDecodeHost {
 public:
  explicit TDecodePhaseHost(TJobContext& context) : c_(context) {}
  bool AbortRequested() override { return c_.stop.stop_requested(); }
  void ShowProgress(const audio::TDecodeProgress& progress) override {
    c_.progress.Update([&](TJobProgress& p) {
      p.phase = TJobPhase::kDecoding;
      p.currentFile = progress.trackName;
    });
  }
  void LogLine(const std::string& text) override { c_.host.LogLine(text); }
  void ConversionAborted() override {}
  void StartAudioWrite() override {}

 private:
  TJobContext& c_;
};

}  // namespace qmk::jobs
