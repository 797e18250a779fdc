/*
 * Gives the decode tests their shared tools: a temporary folder that deletes itself, synthetic
 * sine tones, and a writer for standard 44-byte PCM WAV files. Readers return raw bytes or a
 * CD-quality WAV split into its header and 16-bit interleaved samples. RunProgram starts a child
 * process with files for its output and a time limit, and EncodeWithFfmpeg uses it to run the
 * ffmpeg tool. MeasureFrequency and Peak inspect decoded stereo samples.
 */
#include "decode_fixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// The process environment is handed to each spawned child.
extern char** environ;

namespace qmk::audio::test {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in the pattern in place with a unique name and creates the folder.
// On failure it throws.
TScratchDir::TScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "qmk-decode-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing if removal fails.
TScratchDir::~TScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// full is 2^(bits-1) - 1, for example 32767 at 16 bits and 127 at 8 bits. Channel c is scaled by
// level / (c + 1), so the channels can be told apart. The samples are signed for every depth.
TPcm Tone(int sampleRate, int channels, int bits, std::size_t frames, double frequency,
          double level) {
  TPcm pcm;
  pcm.sampleRate = sampleRate;
  pcm.channels = channels;
  pcm.bits = bits;
  const double full = std::ldexp(1.0, bits - 1) - 1;
  pcm.samples.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = std::sin(2 * M_PI * frequency * static_cast<double>(i) / sampleRate);
    for (int c = 0; c < channels; ++c) {
      pcm.samples.push_back(static_cast<std::int32_t>(std::lround(s * level * full / (c + 1))));
    }
  }
  return pcm;
}

namespace {

// Appends the low `bytes` bytes of value, least significant first.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Writes the 44-byte canonical layout. The RIFF size is dataBytes + 36, and the fmt chunk is 16
// bytes with format 1 (PCM). The data size comes from the sample count, so zero frames give a data
// chunk of size 0.
void WritePcmWav(const std::string& path, const TPcm& pcm) {
  const int bytesPerSample = pcm.bits / 8;
  const std::uint32_t dataBytes =
      static_cast<std::uint32_t>(pcm.samples.size()) * static_cast<std::uint32_t>(bytesPerSample);
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe(out, dataBytes + 36, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<std::uint32_t>(pcm.channels), 2);
  PutLe(out, static_cast<std::uint32_t>(pcm.sampleRate), 4);
  PutLe(out, static_cast<std::uint32_t>(pcm.sampleRate * pcm.channels * bytesPerSample), 4);
  PutLe(out, static_cast<std::uint32_t>(pcm.channels * bytesPerSample), 2);
  PutLe(out, static_cast<std::uint32_t>(pcm.bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, dataBytes, 4);
  for (std::int32_t s : pcm.samples) {
    if (pcm.bits == 8) {
      // 8-bit WAV samples are unsigned, so signed -127..127 is offset by 128.
      out.push_back(static_cast<std::uint8_t>(s + 128));
    } else {
      // Larger samples keep their two's-complement low bytes. For example, -1 at 24 bits becomes
      // FF FF FF.
      PutLe(out, static_cast<std::uint32_t>(s), bytesPerSample);
    }
  }
  WriteBytes(path, out);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Any existing file is truncated. Write errors are not reported.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool ReadCdWav(const std::string& path, TCdWav& wav) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  // Accepts only a 44-byte header followed by whole 4-byte stereo 16-bit frames. The header's
  // contents are not checked here.
  if (bytes.size() < 44 || (bytes.size() - 44) % 4 != 0) return false;
  wav.header.assign(bytes.begin(), bytes.begin() + 44);
  wav.samples.resize((bytes.size() - 44) / 2);
  // The sample bytes are copied as they are, so they are read in host byte order.
  std::memcpy(wav.samples.data(), bytes.data() + 44, bytes.size() - 44);
  return true;
}

// stdin comes from /dev/null, and an empty output file name also sends that stream to /dev/null.
// posix_spawn takes argv[0] as the path itself, with no PATH search. The result is the exit code,
// or -1 if spawning fails, the child dies from a signal, waitpid fails or the time limit passes.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutFile,
               const std::string& stderrFile, int timeoutSeconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string devNull = "/dev/null";
  posix_spawn_file_actions_addopen(&actions, 0, devNull.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (stdoutFile.empty() ? devNull : stdoutFile).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (stderrFile.empty() ? devNull : stderrFile).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // The child is polled every 5 ms. After the deadline it is killed with SIGKILL and reaped, so no
  // zombie remains.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string FfmpegTool() {
  // Returns the first of two fixed paths that is executable, or an empty string when neither is.
  for (const char* candidate : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

bool EncodeWithFfmpeg(const std::string& input, const std::string& output,
                      const std::vector<std::string>& codecArgs) {
  // -nostdin keeps ffmpeg from reading the terminal, -v error cuts its output to errors, and -y
  // lets it overwrite an existing output.
  std::vector<std::string> argv = {FfmpegTool(), "-nostdin", "-v", "error", "-y", "-i", input};
  argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
  argv.push_back(output);
  return RunProgram(argv) == 0;
}

double MeasureFrequency(const std::vector<std::int16_t>& interleaved, int channel,
                        int sampleRate) {
  // Only the middle 80 % of the frames is used, which skips any ramp at either end.
  const std::size_t frames = interleaved.size() / 2;
  const std::size_t begin = frames / 10;
  const std::size_t end = frames - frames / 10;
  std::size_t first = 0;
  std::size_t last = 0;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const int a = interleaved[(i - 1) * 2 + static_cast<std::size_t>(channel)];
    const int b = interleaved[i * 2 + static_cast<std::size_t>(channel)];
    if (a < 0 && b >= 0) {  // rising crossings only: one per period
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // Divides whole periods by the samples they span. For example, a 1000 Hz tone at 44100 Hz rises
  // every 44.1 samples, so 801 crossings span 35280 samples, and 800 * 44100 / 35280 = 1000. Fewer
  // than two crossings give 0.
  return static_cast<double>(crossings - 1) * sampleRate / static_cast<double>(last - first);
}

int Peak(const std::vector<std::int16_t>& interleaved, int channel) {
  int peak = 0;
  // Steps through one side of interleaved stereo. Widening to int before std::abs lets -32768
  // count as 32768.
  for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<int>(interleaved[i])));
  }
  return peak;
}

}  // namespace qmk::audio::test
