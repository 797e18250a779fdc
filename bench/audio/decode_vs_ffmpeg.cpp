// Decodes five-minute MP3, FLAC (48 kHz) and 22050 Hz mono WAV files into
// CD-quality WAV files, once with the program's decoder and once with
//   ffmpeg -i IN -ar 44100 -ac 2 -c:a pcm_s16le OUT.wav
// and prints the times and their ratio (ours / ffmpeg; below 1 is faster).
// Usage: qmk_bench_audio_decode [SECONDS] [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/decode/decode_file.h"

// posix_spawn takes the environment explicitly, so passing environ gives each child the
// benchmark's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kFfmpeg = "/usr/bin/ffmpeg";

// Runs argv[0] with its stdin opened on /dev/null, waits for it, and returns true only when it
// exits normally with status 0; a failed spawn or a child killed by a signal both give false.
bool Run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // const_cast is needed because posix_spawn takes char* const[]; the pointers stay valid because
  // argv outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, unlike posix_spawnp, so args[0] must be a full path such as
  // kFfmpeg.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for non-numeric text, so std::max turns "abc", 0 or -5 into 1 second; with no
  // argument the tone lasts 300 seconds.
  const int length = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Checked before the scratch folder is made, so a missing tool leaves nothing behind.
  if (access(kFfmpeg, X_OK) != 0) {
    std::fprintf(stderr, "the ffmpeg tool (%s) is needed for the comparison\n", kFfmpeg);
    return 1;
  }
  // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed.
  std::string scratch = (fs::temp_directory_path() / "qmk-bench-decode-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 1;

  struct TFixture {
    const char* name;
    std::vector<std::string> make;  // ffmpeg arguments after the generated source
  };
  // Every fixture starts as a 48 kHz sine. The mp3 is already 44100 Hz stereo, the flac needs
  // resampling, and the wav needs resampling and mono-to-stereo.
  const TFixture fixtures[] = {
      {"mp3", {"-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"}},
      {"flac", {"-ar", "48000", "-ac", "2", "-c:a", "flac"}},
      {"wav", {"-ar", "22050", "-ac", "1", "-c:a", "pcm_s16le"}},
  };
  std::printf("%-6s %10s %10s %8s\n", "input", "ours s", "ffmpeg s", "ratio");
  // Any failure sets this to 1, but the loop goes on so the other fixtures are still timed.
  int status = 0;
  for (const TFixture& f : fixtures) {
    const std::string input = scratch + "/in." + f.name;
    std::vector<std::string> make = {kFfmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=" +
                                         std::to_string(length)};
    // Inserted after the -i source and before the output path, so these act as output options.
    make.insert(make.end(), f.make.begin(), f.make.end());
    make.push_back(input);
    if (!Run(make)) {
      std::fprintf(stderr, "cannot make the %s fixture\n", f.name);
      status = 1;
      continue;
    }
    // Starts high so the first run always lowers it; the best (smallest) time of all runs is
    // reported.
    double ours = 1e9;
    double theirs = 1e9;
    for (int i = 0; i < runs; ++i) {
      const std::string outOurs = scratch + "/ours.wav";
      const std::string outTheirs = scratch + "/theirs.wav";
      auto start = Clock::now();
      const auto result = qmk::audio::DecodeFileToWav(input, outOurs, {});
      // Our decoder is timed in-process, while the ffmpeg time also includes process start-up and
      // the wait.
      ours = std::min(ours, Seconds(start));
      if (result.outcome != qmk::audio::TDecodeOutcome::kConverted) status = 1;
      start = Clock::now();
      if (!Run({kFfmpeg, "-nostdin", "-v", "error", "-y", "-i", input, "-ar", "44100", "-ac", "2",
                "-c:a", "pcm_s16le", outTheirs})) {
        status = 1;
      }
      theirs = std::min(theirs, Seconds(start));
    }
    std::printf("%-6s %10.3f %10.3f %8.2f\n", f.name, ours, theirs, ours / theirs);
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing, and it does not change the exit
  // status.
  fs::remove_all(scratch, ec);
  return status;
}
