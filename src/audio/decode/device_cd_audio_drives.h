// CD tracks read through the data engine's device record: the drive table
// gives the letters, READ TOC the tracks' extents and READ CD the audio
// frames. Works alike on real drives and on the virtual recorder.
#pragma once

#include <cstdint>

#include "audio/decode/cd_audio_drives.h"
#include "device/scsi_device.h"

namespace qmk::audio {

class TDeviceCdAudioDrives : public ICdAudioDrives {
 public:
  // `device` must have its drives listed (InitializeDevices); the reads
  // select the drive they name.
  explicit TDeviceCdAudioDrives(engine::TSCSIDevice& device) : device_(device) {}

  bool DriveLetter(int index, char& letter) override;
  bool TrackExtent(int drive, int trackIndex, std::uint32_t& startLba,
                   std::uint32_t& frames) override;
  bool ReadAudioFrames(int drive, std::uint32_t lba, std::uint32_t count,
                       std::uint8_t* out) override;
  bool DiscPresent(int drive) override;

 private:
  bool Select(int drive);

  engine::TSCSIDevice& device_;
};

}  // namespace qmk::audio
