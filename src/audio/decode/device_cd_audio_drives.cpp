#include "audio/decode/device_cd_audio_drives.h"

#include <algorithm>

namespace qmk::audio {

namespace {

constexpr std::uint8_t kTocFormatTracks = 0;
constexpr std::uint8_t kLeadOut = 0xAA;
constexpr std::uint8_t kControlData = 0x04;  // control nibble: a data track
constexpr std::uint8_t kSectorTypeCdDa = 1;
constexpr std::uint8_t kSelectUserData = 0x10;
constexpr std::size_t kTocHeader = 4;
constexpr std::size_t kTocDescriptor = 8;
// A data track that follows audio tracks in a second session (CD-Extra)
// starts after the first session's lead-out (6750 frames), the second
// session's lead-in (4500) and the data track's pregap (150).
constexpr std::uint32_t kSessionGapFrames = 6750 + 4500 + 150;

std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

bool TDeviceCdAudioDrives::DriveLetter(int index, char& letter) {
  const engine::TDriveEntry* entry = device_.GetDriveEntry(index);
  if (entry == nullptr) return false;
  letter = static_cast<char>(entry->letter);
  return true;
}

bool TDeviceCdAudioDrives::Select(int drive) {
  if (drive < 0 || drive >= device_.GetDeviceCount()) return false;
  return device_.SelectedIndex() == drive || device_.SelectDevice(drive);
}

bool TDeviceCdAudioDrives::TrackExtent(int drive, int trackIndex, std::uint32_t& startLba,
                                       std::uint32_t& frames) {
  if (trackIndex < 0 || trackIndex > 98 || !Select(drive)) return false;
  const std::uint8_t number = static_cast<std::uint8_t>(trackIndex + 1);
  // The track's descriptor and the next one (the next track or the lead-out).
  std::uint8_t toc[kTocHeader + 2 * kTocDescriptor] = {};
  if (!device_.ReadTOC(kTocFormatTracks, number, sizeof toc, toc, false)) return false;
  const std::size_t dataLength = (std::size_t{toc[0]} << 8) | toc[1];
  const std::size_t replied = std::min(sizeof toc, dataLength + 2);
  if (replied < kTocHeader + 2 * kTocDescriptor) return false;
  const std::uint8_t* track = toc + kTocHeader;
  const std::uint8_t* next = track + kTocDescriptor;
  if (track[2] != number || (track[1] & kControlData) != 0) return false;
  const std::uint32_t start = Get32(track + 4);
  std::uint32_t end = Get32(next + 4);
  if (next[2] != kLeadOut && (next[1] & kControlData) != 0 && end > start + kSessionGapFrames) {
    end -= kSessionGapFrames;
  }
  // A start past 2^31 is a negative address: no audio track starts there.
  if (start >= 0x80000000u || end <= start || end >= 0x80000000u) return false;
  startLba = start;
  frames = end - start;
  return true;
}

bool TDeviceCdAudioDrives::DiscPresent(int drive) {
  if (!Select(drive)) return true;
  device_.TakeLastSenseWord();
  if (device_.TestUnitReady()) return true;
  // NOT READY, MEDIUM NOT PRESENT (ASC 3Ah, any qualifier).
  return (device_.TakeLastSenseWord() >> 8) != 0x3A;
}

bool TDeviceCdAudioDrives::ReadAudioFrames(int drive, std::uint32_t lba, std::uint32_t count,
                                           std::uint8_t* out) {
  if (out == nullptr || !Select(drive)) return false;
  constexpr std::uint32_t kMax = engine::TSCSIDevice::kMaxReadCdFrames;
  constexpr std::uint32_t kFrame = engine::TSCSIDevice::kCdFrameBytes;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t n = std::min(kMax, count - done);
    if (!device_.ReadCD(lba + done, n, kSectorTypeCdDa, kSelectUserData,
                        out + static_cast<std::size_t>(done) * kFrame, n * kFrame)) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace qmk::audio
