#include "vrecorder/virtual_drive.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace qmk::vrecorder {

namespace {

constexpr TSense kInternalFailure{kKeyHardwareError, 0x44, 0x00};

// Commands a drive answers even while a unit attention or a long write is
// pending (they do not touch the medium).
bool ExemptFromConditions(uint8_t opcode) {
  return opcode == 0x12 /* INQUIRY */ || opcode == 0x03 /* REQUEST SENSE */ ||
         opcode == 0x46 /* GET CONFIGURATION */ || opcode == 0x4A /* GET EVENT STATUS */;
}

// The commands a host sends during a run of WRITEs: the WRITEs and the
// status queries between them.
bool InWriteRun(uint8_t opcode) {
  switch (opcode) {
    case 0x2A:  // WRITE (10)
    case 0xAA:  // WRITE (12)
    case 0x00:  // TEST UNIT READY
    case 0x03:  // REQUEST SENSE
    case 0x12:  // INQUIRY
    case 0x46:  // GET CONFIGURATION
    case 0x4A:  // GET EVENT STATUS NOTIFICATION
    case 0x51:  // READ DISC INFORMATION
    case 0x52:  // READ TRACK INFORMATION
    case 0x5A:  // MODE SENSE (10)
    case 0x5C:  // READ BUFFER CAPACITY
    case 0xAC:  // GET PERFORMANCE
      return true;
    default:
      return false;
  }
}

// In normal operation the drive empties its buffer far faster than the set
// speed so that burns run at disk speed; a "slow" drive drains at the speed.
constexpr double kFastDrainFactor = 200.0;

}  // namespace

TVirtualDrive::TVirtualDrive(std::string folder, int index) : store_(std::move(folder), index) {}

bool TVirtualDrive::Available() const { return store_.Index() == 0 || store_.Exists(); }

TCommandResult TVirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength, TDataDirection direction,
                                      uint8_t* data, size_t dataLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  TCmd c{cdb, cdbLength, direction, data, data ? dataLength : 0, TCommandResult{}};
  if (!cdb || cdbLength < 6 || cdbLength > 16) {
    Fail(c, sense::kInvalidFieldInCdb);
    lastSense_ = c.result.sense;
    return c.result;
  }
  std::string error;
  if (!store_.Lock(&error)) {
    Fail(c, kInternalFailure);
    return c.result;
  }
  bool changed = false;
  TDriveState fresh = NewDriveState(store_.Index() == 0 ? TMediaKind::kDvdPlusR : TMediaKind::kNone, 0);
  if (!store_.Load(&state_, fresh, store_.Index() == 0, &changed, &error)) {
    store_.Unlock();
    Fail(c, store_.Exists() ? kInternalFailure : sense::kLunNotSupported);
    return c.result;
  }
  if (!loaded_) {
    // No power-on unit attention: the host just opened the drive.
    seenGeneration_ = state_.generation;
    mediaEventSeen_ = state_.generation * 2 + (state_.Loaded() ? 1 : 0);
    loaded_ = true;
  }
  if (changed && shadow_ && (!TestWrite() || !state_.Loaded())) shadow_.reset();
  dirty_ = false;

  uint8_t opcode = cdb[0];
  TFaults& f = state_.faults;
  if (!ExemptFromConditions(opcode) && f.busyCount > 0) {
    --f.busyCount;
    c.result.status = kStatusBusy;
    MarkDirty();
  } else if (!ExemptFromConditions(opcode) && f.notReadyCount > 0) {
    --f.notReadyCount;
    Fail(c, sense::kLongWriteInProgress);
    MarkDirty();
  } else if (state_.operationLeft > 0 && opcode != 0x12 && opcode != 0x46 && opcode != 0x4A) {
    // Still blanking, formatting or flushing: NOT READY with progress; REQUEST
    // SENSE returns the same condition.
    int done = state_.operationTotal - state_.operationLeft;
    --state_.operationLeft;
    Fail(c, state_.operationSense);
    c.result.progress = TProgress{true, static_cast<uint16_t>(done * 65536 / std::max(state_.operationTotal, 1))};
    if (opcode == 0x03) {
      auto bytes = FixedSense(c.result.sense, c.result.progress);
      size_t n = std::min<size_t>({bytes.size(), c.cdb[4], c.dataLength});
      if (n && c.data) std::memcpy(c.data, bytes.data(), n);
      c.result = TCommandResult{};
      c.result.transferred = n;
    }
    MarkDirty();
  } else if (!ExemptFromConditions(opcode) && f.unitAttention > 0) {
    --f.unitAttention;
    Fail(c, sense::kMediumMayHaveChanged);
    MarkDirty();
  } else if (!ExemptFromConditions(opcode) && seenGeneration_ != state_.generation) {
    seenGeneration_ = state_.generation;
    shadow_.reset();
    Fail(c, sense::kMediumMayHaveChanged);
  } else {
    Dispatch(c);
  }
  // A WRITE moves only the next writable address, and the host's status
  // queries between WRITEs change nothing that lasts: their state goes to the
  // journal. Any other command brings the state files up to date.
  const bool journal = InWriteRun(opcode);
  bool stored = true;
  if (dirty_)
    stored = journal ? store_.Publish(state_, &error) : store_.Save(state_, &error);
  else if (!journal && store_.JournalLive())
    stored = store_.Save(state_, &error);
  if (!stored) Fail(c, kInternalFailure);
  store_.Unlock();
  if (opcode != 0x03) lastSense_ = c.result.sense;
  return c.result;
}

void TVirtualDrive::Fail(TCmd& c, const TSense& s) {
  c.result.status = kStatusCheckCondition;
  c.result.sense = s;
  c.result.transferred = 0;
}

void TVirtualDrive::Reply(TCmd& c, TReply& reply, size_t allocation) {
  size_t n = std::min({reply.Size(), allocation, c.dataLength});
  if (n > 0 && c.data) std::memcpy(c.data, reply.Data(), n);
  c.result.transferred = n;
}

bool TVirtualDrive::RequireMedium(TCmd& c) {
  if (!state_.present) {
    Fail(c, sense::kMediumNotPresentTrayClosed);
    return false;
  }
  if (state_.trayOpen) {
    Fail(c, sense::kMediumNotPresentTrayOpen);
    return false;
  }
  return true;
}

bool TVirtualDrive::ParameterList(TCmd& c, size_t length, const uint8_t** list) {
  if (length > c.dataLength || (length > 0 && !c.data)) {
    Fail(c, sense::kParameterListLengthError);
    return false;
  }
  *list = c.data;
  c.result.transferred = length;
  return true;
}

TDisc& TVirtualDrive::Disc() {
  if (TestWrite() && state_.Loaded()) {
    if (!shadow_) shadow_ = state_.disc;
    return *shadow_;
  }
  return state_.disc;
}

void TVirtualDrive::StartOperation(const TSense& sense, int commands) {
  state_.operationSense = sense;
  state_.operationTotal = commands + 1;
  state_.operationLeft = commands;
  MarkDirty();
}

void TVirtualDrive::MediumChanged() {
  ++state_.generation;
  seenGeneration_ = state_.generation;  // this initiator caused it
  shadow_.reset();
  bufferFill_ = 0;
  MarkDirty();
}

uint32_t TVirtualDrive::ClampWriteSpeed(uint32_t requested) const {
  if (!state_.present) return requested;
  const std::vector<uint32_t>& speeds = state_.disc.Info().writeSpeeds;
  if (speeds.empty()) return 0;
  // The fastest supported speed not above the request; the slowest when the
  // request is below every supported speed.
  for (uint32_t s : speeds) {
    if (s <= requested) return s;
  }
  return speeds.back();
}

uint32_t TVirtualDrive::ClampReadSpeed(uint32_t requested) const {
  uint32_t max = state_.present ? state_.disc.Info().maxReadSpeed : 8467;
  return std::min(requested, max);
}

uint32_t TVirtualDrive::CurrentWriteSpeed() const {
  if (!state_.present) return 0;
  if (state_.writeSpeed == 0) return state_.disc.Info().writeSpeeds.front();
  return ClampWriteSpeed(state_.writeSpeed);
}

uint32_t TVirtualDrive::CurrentReadSpeed() const {
  uint32_t max = state_.present ? state_.disc.Info().maxReadSpeed : 8467;
  return state_.readSpeed == 0 ? max : std::min(state_.readSpeed, max);
}

void TVirtualDrive::DrainBuffer() {
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - bufferClock_).count();
  bufferClock_ = now;
  double rate = CurrentWriteSpeed() * 1000.0 * (state_.faults.slow ? 1.0 : kFastDrainFactor);
  if (rate <= 0) rate = 1e9;
  bufferFill_ = std::max(0.0, bufferFill_ - seconds * rate);
}

void TVirtualDrive::FillBuffer(size_t bytes) {
  DrainBuffer();
  if (state_.faults.slow) {
    // A real drive holds the command until the buffer has room.
    double rate = std::max<double>(CurrentWriteSpeed() * 1000.0, 1000.0);
    double excess = bufferFill_ + static_cast<double>(bytes) - kDriveBufferBytes;
    if (excess > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(excess / rate));
      DrainBuffer();
    }
  }
  bufferFill_ = std::min<double>(kDriveBufferBytes, bufferFill_ + static_cast<double>(bytes));
}

void TVirtualDrive::FlushBuffer() {
  DrainBuffer();
  if (state_.faults.slow && bufferFill_ > 0) {
    double rate = std::max<double>(CurrentWriteSpeed() * 1000.0, 1000.0);
    std::this_thread::sleep_for(std::chrono::duration<double>(bufferFill_ / rate));
  }
  bufferFill_ = 0;
}

void TVirtualDrive::Dispatch(TCmd& c) {
  const uint8_t* cdb = c.cdb;
  auto need = [&](size_t n) {
    if (c.cdbLength < n) {
      Fail(c, sense::kInvalidFieldInCdb);
      return false;
    }
    return true;
  };
  switch (cdb[0]) {
    case 0x00: return TestUnitReady(c);
    case 0x03: return RequestSense(c);
    case 0x04: return FormatUnit(c);
    case 0x12: return Inquiry(c);
    case 0x1B: return StartStopUnit(c);
    case 0x1E: return PreventAllow(c);
    case 0x23: if (need(10)) ReadFormatCapacities(c); return;
    case 0x25: if (need(10)) ReadCapacity(c); return;
    case 0x28:
      if (need(10)) Read(c, static_cast<int32_t>(Get32(cdb + 2)), Get16(cdb + 7));
      return;
    case 0x2A:
      if (need(10)) Write(c, static_cast<int32_t>(Get32(cdb + 2)), Get16(cdb + 7));
      return;
    case 0x35: if (need(10)) SynchronizeCache(c); return;
    case 0x43: if (need(10)) ReadToc(c); return;
    case 0x46: if (need(10)) GetConfiguration(c); return;
    case 0x4A: if (need(10)) GetEventStatus(c); return;
    case 0x51: if (need(10)) ReadDiscInformation(c); return;
    case 0x52: if (need(10)) ReadTrackInformation(c); return;
    case 0x53: if (need(10)) ReserveTrack(c); return;
    case 0x54: if (need(10)) SendOpcInformation(c); return;
    case 0x55: if (need(10)) ModeSelect10(c); return;
    case 0x5A: if (need(10)) ModeSense10(c); return;
    case 0x5B:
      if (!need(10)) return;
      CloseTrackSession(c);
      // Closing a session writes lead-out or border; with IMMED the host polls.
      if (c.result.Good() && (cdb[1] & 0x01) && (cdb[2] & 0x07) >= 2)
        StartOperation(sense::kLongWriteInProgress, 2);
      return;
    case 0x5C: if (need(10)) ReadBufferCapacity(c); return;
    case 0x5D: if (need(10)) SendCueSheet(c); return;
    case 0xA1: if (need(12)) Blank(c); return;
    case 0xA8:
      if (need(12)) Read(c, static_cast<int32_t>(Get32(cdb + 2)), Get32(cdb + 6));
      return;
    case 0xAA:
      if (need(12)) Write(c, static_cast<int32_t>(Get32(cdb + 2)), Get32(cdb + 6));
      return;
    case 0xAC: if (need(12)) GetPerformance(c); return;
    case 0xAD: if (need(12)) ReadDvdStructure(c); return;
    case 0xB6: if (need(12)) SetStreaming(c); return;
    case 0xBB: if (need(12)) SetCdSpeed(c); return;
    case 0xBE: if (need(12)) ReadCd(c); return;
    case 0xBF: if (need(12)) SendDvdStructure(c); return;
    default:
      // Includes the 6-byte MODE SENSE/SELECT and tape commands such as
      // REWIND (01h): MMC drives do not implement them.
      return Fail(c, sense::kInvalidOpcode);
  }
}

}  // namespace qmk::vrecorder
