// Helpers of the decoding tests: scratch folders, PCM WAV files written by
// hand, fixtures encoded with the ffmpeg tool, and reading WAV output back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::audio::test {

class TScratchDir {
 public:
  TScratchDir();
  ~TScratchDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Interleaved samples as signed values of the given width (8-bit values are
// -128..127 and are stored unsigned, as WAV files keep them).
struct TPcm {
  int sampleRate = 44100;
  int channels = 2;
  int bits = 16;
  std::vector<std::int32_t> samples;
  std::size_t Frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

// A sine of `frequency` Hz at `level` (0-1 of full scale) on every channel;
// channel c is scaled by 1 / (c + 1) so that channels can be told apart.
TPcm Tone(int sampleRate, int channels, int bits, std::size_t frames, double frequency,
          double level);

// Writes a plain RIFF/WAVE PCM file (16-byte format chunk, data at byte 44).
void WritePcmWav(const std::string& path, const TPcm& pcm);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);

// A CD-quality WAV file read back: the 44 header bytes and the samples.
struct TCdWav {
  std::vector<std::uint8_t> header;
  std::vector<std::int16_t> samples;  // interleaved left/right
  std::size_t Frames() const { return samples.size() / 2; }
};
bool ReadCdWav(const std::string& path, TCdWav& wav);

// Runs a program with an argument vector (no shell), stdout/stderr to
// files when given; returns its exit status, or -1 when it could not run
// or was killed after `timeoutSeconds`.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutFile = "",
               const std::string& stderrFile = "", int timeoutSeconds = 60);

// The ffmpeg tool's path, or empty when it is not installed.
std::string FfmpegTool();
// Encodes `input` into `output` with ffmpeg and the given codec arguments.
bool EncodeWithFfmpeg(const std::string& input, const std::string& output,
                      const std::vector<std::string>& codecArgs);

// Frequency of a channel estimated from its zero crossings over whole
// periods in the middle of the signal (skipping the edges).
double MeasureFrequency(const std::vector<std::int16_t>& interleaved, int channel, int sampleRate);
// Largest absolute sample of a channel.
int Peak(const std::vector<std::int16_t>& interleaved, int channel);

}  // namespace qmk::audio::test
