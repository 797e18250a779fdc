/*
 * Gives the compilation a duration probe backed by an audio decoder: either a decoder the caller
 * passes in, or one the probe owns. The owned decoder runs with a host that shows nothing, logs
 * nothing and never asks to stop.
 */
#include "jobs/decoder_duration_probe.h"

#include "audio/decode/audio_decoder.h"

namespace qmk::jobs {

namespace {

// Durations need no progress, log or hand-over.
class TSilentHost : public audio::IDecodeHost {
 public:
  bool AbortRequested() override { return false; }
  void ShowProgress(const audio::TDecodeProgress&) override {}
  void LogLine(const std::string&) override {}
  void ConversionAborted() override {}
  void StartAudioWrite() override {}
};

}  // namespace

// host and texts are declared before decoder, so they are built before the decoder takes
// references to them.
struct TDecoderDurationProbe::TOwned {
  TSilentHost host;
  audio::TEnglishDecodeTexts texts;
  audio::TAudioDecoder decoder{host, texts};
};

// A decoder passed in is not owned, so it must outlive the probe.
TDecoderDurationProbe::TDecoderDurationProbe(audio::TAudioDecoder* decoder) : decoder_(decoder) {
  if (!decoder_) {
    owned_ = std::make_unique<TOwned>();
    decoder_ = &owned_->decoder;
  }
}

// Defined here, where TOwned is complete, so unique_ptr can destroy it.
TDecoderDurationProbe::~TDecoderDurationProbe() = default;

double TDecoderDurationProbe::GetAudioDuration(const std::string& path) {
  return decoder_->GetAudioDuration(path);
}

}  // namespace qmk::jobs
