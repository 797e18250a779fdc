// CD tracks as the decoder sees them. A track of an audio CD appears in the
// compilation as "X:\TrackNN.cda" (X the drive letter, NN the track number);
// its frames are read from the drive through the device layer, which
// implements ICdAudioDrives for real drives and the virtual recorder alike.
#pragma once

#include <cstdint>
#include <string>

namespace qmk::audio {

class ICdAudioDrives {
 public:
  virtual ~ICdAudioDrives() = default;
  // The letter of drive `index` ('D', 'E', ...). False when there is no drive
  // with that index: the list of drives ends there.
  virtual bool DriveLetter(int index, char& letter) = 0;
  // First address and length in 2352-byte frames of track `trackIndex`
  // (0 is track 1), from the table of contents. False when the drive has no
  // such audio track.
  virtual bool TrackExtent(int drive, int trackIndex, std::uint32_t& startLba,
                           std::uint32_t& frames) = 0;
  // False when the drive reports that it holds no disc (a drive that cannot
  // tell counts as holding one).
  virtual bool DiscPresent(int /*drive*/) { return true; }
  // Reads `count` audio frames starting at `lba` into `out` (count * 2352
  // bytes of 16-bit little-endian stereo samples at 44100 Hz).
  virtual bool ReadAudioFrames(int drive, std::uint32_t lba, std::uint32_t count,
                               std::uint8_t* out) = 0;
};

struct TCdTrackRef {
  char driveLetter = 0;  // upper case
  int trackNumber = 0;   // 1 to 99
};

// True for a path with the extension ".cda" (any case).
bool IsCdTrackPath(const std::string& path);

// Splits "E:\Track05.cda": the drive is the path's first character (a letter
// followed by a colon), the track number the 6th and 7th characters of the
// file name. False when the path does not have that form.
bool ParseCdTrackPath(const std::string& path, TCdTrackRef& ref);

}  // namespace qmk::audio
