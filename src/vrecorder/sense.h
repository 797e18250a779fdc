// Sense keys and additional sense codes the virtual drive reports, and the
// outcome of one command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qmk::vrecorder {

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;

constexpr uint8_t kKeyNoSense = 0x0;
constexpr uint8_t kKeyNotReady = 0x2;
constexpr uint8_t kKeyMediumError = 0x3;
constexpr uint8_t kKeyHardwareError = 0x4;
constexpr uint8_t kKeyIllegalRequest = 0x5;
constexpr uint8_t kKeyUnitAttention = 0x6;

struct TSense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool operator==(const TSense&) const = default;
};

// Progress of a long operation, reported in the sense-key specific bytes
// (0-65535 of 65536) while the drive answers NOT READY.
struct TProgress {
  bool valid = false;
  uint16_t fraction = 0;
};

// The conditions real MMC drives report.
namespace sense {
constexpr TSense kNone{0, 0, 0};
constexpr TSense kMediumNotPresent{kKeyNotReady, 0x3A, 0x00};
constexpr TSense kMediumNotPresentTrayClosed{kKeyNotReady, 0x3A, 0x01};
constexpr TSense kMediumNotPresentTrayOpen{kKeyNotReady, 0x3A, 0x02};
constexpr TSense kLongWriteInProgress{kKeyNotReady, 0x04, 0x08};
constexpr TSense kFormatInProgress{kKeyNotReady, 0x04, 0x04};
constexpr TSense kOperationInProgress{kKeyNotReady, 0x04, 0x07};
constexpr TSense kMediumNotFormatted{kKeyNotReady, 0x30, 0x10};
constexpr TSense kWriteError{kKeyMediumError, 0x0C, 0x00};
constexpr TSense kUnrecoveredReadError{kKeyMediumError, 0x11, 0x00};
constexpr TSense kInvalidOpcode{kKeyIllegalRequest, 0x20, 0x00};
constexpr TSense kLbaOutOfRange{kKeyIllegalRequest, 0x21, 0x00};
constexpr TSense kInvalidAddressForWrite{kKeyIllegalRequest, 0x21, 0x02};
constexpr TSense kInvalidFieldInCdb{kKeyIllegalRequest, 0x24, 0x00};
constexpr TSense kLunNotSupported{kKeyIllegalRequest, 0x25, 0x00};
constexpr TSense kInvalidFieldInParameterList{kKeyIllegalRequest, 0x26, 0x00};
constexpr TSense kParameterListLengthError{kKeyIllegalRequest, 0x1A, 0x00};
constexpr TSense kCommandSequenceError{kKeyIllegalRequest, 0x2C, 0x00};
constexpr TSense kIncompatibleFormatWrite{kKeyIllegalRequest, 0x30, 0x05};
constexpr TSense kCannotFormatIncompatible{kKeyIllegalRequest, 0x30, 0x06};
constexpr TSense kSavingNotSupported{kKeyIllegalRequest, 0x39, 0x00};
constexpr TSense kRemovalPrevented{kKeyIllegalRequest, 0x53, 0x02};
constexpr TSense kIllegalModeForTrack{kKeyIllegalRequest, 0x64, 0x00};
constexpr TSense kNoMoreTrackReservations{kKeyIllegalRequest, 0x72, 0x05};
constexpr TSense kMediumMayHaveChanged{kKeyUnitAttention, 0x28, 0x00};
}  // namespace sense

// Fixed-format sense data (18 bytes, response code 70h).
inline std::array<uint8_t, 18> FixedSense(const TSense& s, const TProgress& progress = {}) {
  std::array<uint8_t, 18> out{};
  out[0] = 0x70;
  out[2] = s.key & 0x0F;
  out[7] = 10;
  out[12] = s.asc;
  out[13] = s.ascq;
  if (progress.valid) {
    out[15] = 0x80;  // SKSV: progress indication follows
    out[16] = static_cast<uint8_t>(progress.fraction >> 8);
    out[17] = static_cast<uint8_t>(progress.fraction);
  }
  return out;
}

// What one command produced.
struct TCommandResult {
  uint8_t status = kStatusGood;
  TSense sense;
  TProgress progress;
  size_t transferred = 0;  // bytes moved to or from the host buffer
  std::array<uint8_t, 18> SenseBytes() const { return FixedSense(sense, progress); }
  bool Good() const { return status == kStatusGood; }
};

}  // namespace qmk::vrecorder
