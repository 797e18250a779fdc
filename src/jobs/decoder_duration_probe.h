// The duration probe answered by the audio decoder, as the decoding window
// answers it in the program.
#pragma once

#include <memory>

#include "compilation/compilation.h"

namespace qmk::audio {
class TAudioDecoder;
}

namespace qmk::jobs {

class TDecoderDurationProbe : public compilation::IDurationProbe {
 public:
  // Uses `decoder` when given (the decoding window's), else one of its own.
  explicit TDecoderDurationProbe(audio::TAudioDecoder* decoder = nullptr);
  ~TDecoderDurationProbe() override;
  double GetAudioDuration(const std::string& path) override;

 private:
  struct TOwned;
  std::unique_ptr<TOwned> owned_;
  audio::TAudioDecoder* decoder_;
};

}  // namespace qmk::jobs
