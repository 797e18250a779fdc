// Duration queries of the decoder: the compilation's audio list asks them
// for every audio item it shows.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/ffmpeg_audio_source.h"
#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace {

// Extensions are matched upper-cased and with their dot, as UpperExtension returns them.
constexpr std::array<std::string_view, 15> kFileExtensions = {
    ".WAV", ".WMA", ".WMV", ".ASF", ".FLAC", ".FLA", ".WV", ".WVC",
    ".MP3", ".MP2", ".MP1", ".OGG", ".MPC", ".AIFF", ".APE"};
// Drives asked for their letter before the search gives up.
constexpr int kMaxCdDrives = 101;

std::string UpperExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.find_last_of('.');
  // A dot inside a folder name is no extension: "/a.b/c" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

double TAudioDecoder::GetAudioDuration(const std::string& path) {
  const std::string ext = UpperExtension(path);
  double seconds = -1;
  if (std::find(kFileExtensions.begin(), kFileExtensions.end(), ext) != kFileExtensions.end()) {
    seconds = GetFileDuration(path);
  } else if (ext == ".CDA") {
    seconds = GetCDTrackDuration(path);
  }
  // Durations of zero or below become -1 as well, so callers test only for -1.
  return seconds > 0 ? seconds : -1;
}

double TAudioDecoder::GetFileDuration(const std::string& path) {
  std::error_code ec;
  // Anything other than a regular file fails before FFmpeg opens it.
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  TFfmpegAudioSource source;
  if (!source.Open(path)) return -1;
  return source.DurationSeconds();
}

double TAudioDecoder::GetCDTrackDuration(const std::string& path) {
  TCdTrackRef ref;
  if (!cdDrives_ || !ParseCdTrackPath(path, ref)) return -1;
  const int drive = FindCDDrive(ref.driveLetter);
  if (drive < 0) return -1;
  std::uint32_t startLba = 0;
  std::uint32_t frames = 0;
  // Track numbers in the path start at 1 and the drive layer counts from 0.
  if (!cdDrives_->TrackExtent(drive, ref.trackNumber - 1, startLba, frames)) return -1;
  return static_cast<double>(frames) * kCdFrameBytes / kCdBytesPerSecond;
}

int TAudioDecoder::FindCDDrive(char letter) {
  if (!cdDrives_) return -1;
  const int wanted = std::toupper(static_cast<unsigned char>(letter));
  for (int index = 0; index < kMaxCdDrives; ++index) {
    char driveLetter = 0;
    // The first index the drive layer cannot name ends the search, so drives are taken as numbered
    // without gaps.
    if (!cdDrives_->DriveLetter(index, driveLetter)) break;
    // Letters match without regard to case, so "d" finds drive "D".
    if (std::toupper(static_cast<unsigned char>(driveLetter)) == wanted) return index;
  }
  return -1;
}

bool TAudioDecoder::IsCDQualityWav(const std::string& path) { return audio::IsCDQualityWav(path); }

}  // namespace qmk::audio
