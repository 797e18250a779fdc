// Where the decoded WAV files of an audio burn go: the configured folder
// when its filesystem has room, else a folder on the first other
// filesystem that has.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qmk::audio {

constexpr uint64_t kWavSpaceMargin = 10000000;
constexpr const char* kFallbackWavFolderName = "QuillmarkTempAudio";

// Bytes the WAV files of `audioSeconds` seconds need: two seconds more than
// the audio, as the lead silence is counted too.
uint64_t NeededWavBytes(double audioSeconds);

// Bytes the tracks take on the disc: the two lead seconds, then each track
// (at least four seconds) behind its pause of `pauseFrames` frames.
uint64_t NeededDiscBytes(const std::vector<double>& trackSeconds, uint32_t pauseFrames);
// The same with a pause of its own before each track.
uint64_t NeededDiscBytes(const std::vector<double>& trackSeconds, const std::vector<uint32_t>& pauseFrames);

// Free bytes of the filesystem holding `path` (the nearest existing folder
// above it); 0 when unknown.
uint64_t FreeBytesAt(const std::string& path);

// Mount points of local filesystems, in the order the system lists them.
std::vector<std::string> LocalMountPoints();

struct TWavFolderChoice {
  bool found = false;
  bool moved = false;  // a fallback folder was chosen (the caller saves it)
  std::string folder;
};

// Keeps `current` when its filesystem has needed + margin bytes free;
// otherwise the first of `mountPoints` with that much room where
// "QuillmarkTempAudio" exists or can be created.
TWavFolderChoice ChooseWavFolder(const std::string& current, uint64_t neededBytes,
                                 const std::vector<std::string>& mountPoints,
                                 const std::function<uint64_t(const std::string&)>& freeBytes);

// Deletes every "*.wav" file directly in `folder` except those in `keep`.
void DeleteWavFiles(const std::string& folder, const std::vector<std::string>& keep);

}  // namespace qmk::audio
