#include "jobs/drive_session.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "device/aspi_library.h"
#include "device/command_log.h"
#include "device/drive_claim.h"
#include "device/medium_names.h"
#include "device/transport_choice.h"
#include "jobs/drive_engines.h"
#include "jobs/texts.h"
#include "localization/renderings.h"

namespace qmk::jobs {

double OneXSpeed(uint8_t mediumType) {
  if (mediumType >= 4 && mediumType <= 12) return 1385.0;
  if (mediumType >= 13 && mediumType <= 19) return 4495.5;
  return 176.46;
}

int SpeedFactor(uint32_t kbs, uint8_t mediumType) {
  return static_cast<int>(std::lround(kbs / OneXSpeed(mediumType)));
}

struct TDriveSession::TState {
  TDriveEngines engines;
  std::atomic<bool> claimed{false};
  std::string setupError;
  std::string accessProblem;
  std::string notReadyReason;
};

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// "1:0:0,V: VENDOR PRODUCT" shows as "1:0:0,V: ..." with its second
// character made a colon; short descriptions stay as they are.
std::string DisplayNameOf(const std::string& description) {
  std::string name = Trimmed(description);
  if (name.size() >= 2) name[1] = ':';
  return name;
}

// Shortens the waits for a busy or not-ready drive (the tests' virtual
// recorder answers at once).
void ApplyPollOverride(engine::TDiscForgePro& forge) {
  const char* poll = std::getenv("QMK_DRIVE_POLL_MS");
  if (!poll || !*poll) return;
  const int ms = std::atoi(poll);
  if (ms <= 0) return;
  engine::TRetryTiming& t = forge.retryTiming;
  t.notReadyPollMs = ms;
  t.busyMs = t.resetMs = t.writeRetryMs = std::min(ms, 100);
  // QMK_DRIVE_DEADLINE_MS bounds how long a busy or not-ready drive is waited for.
  if (const char* deadline = std::getenv("QMK_DRIVE_DEADLINE_MS"); deadline && *deadline) {
    if (const int limit = std::atoi(deadline); limit > 0) t.busyDeadlineMs = t.readyDeadlineMs = limit;
  }
}

int PollMs(const engine::TDiscForgePro& forge) { return std::min(forge.retryTiming.notReadyPollMs, 500); }

// The audio engine's drive with `letter`, else its first CD writer.
bool SelectAudioDrive(audio::TCueBurner& burner, char letter) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& entry : burner.DriveList()) {
      const size_t comma = entry.find(',');
      if (comma == std::string::npos || comma + 1 >= entry.size()) continue;
      const char driveLetter = entry[comma + 1];
      if (pass == 0 && driveLetter != letter) continue;
      burner.SetDevice(entry);
      if (!burner.DeviceSelected()) continue;
      if (pass == 0) return true;
      // A drive that just took a disc may refuse the first questions.
      for (int attempt = 0; attempt < 5; ++attempt) {
        if (burner.Capabilities() & audio::kCapCdRWrite) return true;
        burner.TestUnitReady(5000);
        burner.ReadCapabilities();
      }
    }
  }
  return false;
}

bool HasLetter(const audio::TCueBurner& burner, char letter) {
  for (const std::string& entry : burner.DriveList()) {
    const size_t comma = entry.find(',');
    if (comma != std::string::npos && comma + 1 < entry.size() && entry[comma + 1] == letter) return true;
  }
  return false;
}

}  // namespace

TDriveSession::TDriveSession() : state_(std::make_unique<TState>()) { ApplyPollOverride(state_->engines.forge); }

TDriveSession::~TDriveSession() = default;

TDriveEngines& TDriveSession::Engines() { return state_->engines; }

const std::string& TDriveSession::SetupError() const { return state_->setupError; }

const std::string& TDriveSession::AccessProblem() const { return state_->accessProblem; }

bool TDriveSession::Setup(const config::TSettings& settings, const TDriveRequest& request, const TLogSink& log,
                          const std::function<void(const std::string&)>& helpLink) {
  TDriveEngines& e = state_->engines;
  engine::TSCSIDevice& device = e.forge.Device();
  state_->setupError.clear();
  if (!request.logFile.empty()) {
    // A log asked for and not written would leave the user without the
    // record they wanted: refused before any drive is touched. The
    // transports then continue the file this first open created.
    device::TCommandLog probe;
    if (!probe.Open(request.logFile)) {
      state_->setupError = "cannot write the command log " + request.logFile + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string library =
      request.aspiLibrary.empty() ? device::BundledAspiLibraryPath() : request.aspiLibrary;
  const bool internalFirst = request.transportOrder < 0 ? settings.Bool("1.41") : request.transportOrder == 0;
  const device::TDataTransportChoice choice =
      device::ChooseDataTransport(device, internalFirst, library, request.logFile);
  if (log) log(choice.statusText);
  // Another drive answers (the virtual recorder), but a real one was refused:
  // say why, or the user only sees that drive missing from the list.
  state_->accessProblem.clear();
  if (device.GetDeviceCount() > 0 && !device.DriveOpenFailure().empty()) {
    state_->accessProblem = device::NoDriveText(device);
    if (log) log(state_->accessProblem);
  }
  auto noWriter = [&] {
    if (log) log(Text(kNoBurnerRecognised));
    if (helpLink) helpLink("unabletorecognizecdburner");
  };
  if (device.GetDeviceCount() == 0) {
    state_->setupError = device::NoDriveText(device);
    noWriter();
    return false;
  }
  if (!request.driveLetter.empty()) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(request.driveLetter[0])));
    bool found = false;
    for (int i = 0; i < device.GetDeviceCount(); ++i)
      if (device.GetDriveEntry(i)->letter == static_cast<uint8_t>(letter)) found = true;
    if (!found || !device.SelectDeviceByLetter(letter)) {
      state_->setupError = std::string("No drive with the letter ") + letter;
      return false;
    }
  } else {
    int stored = settings.Int("1.44");
    if (stored < 0 || stored >= device.GetDeviceCount()) stored = 0;
    const char letter = static_cast<char>(device.GetDriveEntry(stored)->letter);
    if (!(device.SelectDeviceByLetter(letter) && device.IsWriter())) {
      if (!device::SelectFirstWriter(device)) {
        noWriter();
        // The drives can still be read (disc information, CD tracks).
        device.SelectDevice(0);
      }
    }
  }

  // The audio engine, in the same transport order, on the drive with the same letter.
  const char letter = device.CurrentLetter();
  e.audioReady = false;
  for (int attempt = 0; attempt < 2 && !e.audioReady; ++attempt) {
    const bool internal = (attempt == 0) == internalFirst;
    if (!e.burner.InitializeDevice(internal, internal ? nullptr : library.c_str())) continue;
    if (!HasLetter(e.burner, letter) && attempt == 0) continue;
    if (SelectAudioDrive(e.burner, letter)) {
      e.audioReady = true;
      if (log) {
        log(internal ? "Internal ASPI for AUDIO"
                     : "External ASPI for AUDIO V." + device::AspiLibraryVersion(library));
      }
    }
  }
  return true;
}

std::vector<TDriveInfo> TDriveSession::Drives() const {
  std::vector<TDriveInfo> drives;
  engine::TSCSIDevice& device = state_->engines.forge.Device();
  const int selected = device.SelectedIndex();
  for (int i = 0; i < device.GetDeviceCount(); ++i) {
    const engine::TDriveEntry* entry = device.GetDriveEntry(i);
    TDriveInfo info;
    info.index = i;
    info.letter = static_cast<char>(entry->letter);
    info.description = Trimmed(std::string(entry->description, strnlen(entry->description, sizeof entry->description)));
    info.displayName = DisplayNameOf(info.description);
    info.writer = device.SelectDevice(i) && device.IsWriter();
    drives.push_back(std::move(info));
  }
  if (selected >= 0) device.SelectDevice(selected);
  return drives;
}

int TDriveSession::SelectedIndex() const { return state_->engines.forge.Device().SelectedIndex(); }

bool TDriveSession::SelectDrive(int index) {
  TDriveEngines& e = state_->engines;
  engine::TSCSIDevice& device = e.forge.Device();
  if (index < 0 || index >= device.GetDeviceCount()) return false;
  const int previous = device.SelectedIndex();
  const char letter = static_cast<char>(device.GetDriveEntry(index)->letter);
  if (!device.SelectDeviceByLetter(letter) || !device.IsWriter()) {
    if (previous >= 0) device.SelectDevice(previous);
    return false;
  }
  if (!e.burner.DriveList().empty()) e.audioReady = SelectAudioDrive(e.burner, letter);
  return true;
}

std::string TDriveSession::DisplayName() const {
  engine::TSCSIDevice& device = state_->engines.forge.Device();
  const int i = device.SelectedIndex();
  if (i < 0) return {};
  const engine::TDriveEntry* entry = device.GetDriveEntry(i);
  return DisplayNameOf(std::string(entry->description, strnlen(entry->description, sizeof entry->description)));
}

char TDriveSession::Letter() const { return state_->engines.forge.Device().CurrentLetter(); }

bool TDriveSession::HasDrive() const { return state_->engines.forge.Device().SelectedIndex() >= 0; }

bool TDriveSession::DiscReady(const std::atomic<bool>* abort) {
  // A drive that just got its disc reports a unit attention, then "becoming
  // ready" for a while; a busy drive answers later. The tray is loaded once
  // when no disc is reported. The answer policy bounds the wait.
  engine::TDiscForgePro& forge = state_->engines.forge;
  engine::TSCSIDevice& device = forge.Device();
  state_->notReadyReason.clear();
  if (!HasDrive()) return false;
  const int pollMs = PollMs(forge);
  const int deadlineMs = std::min(20000, forge.retryTiming.busyDeadlineMs);
  forge.TestUnitReady();
  if (!device.WaitForDisc({pollMs, pollMs, deadlineMs, deadlineMs}, abort, &state_->notReadyReason)) return false;
  // A drive that answers but does not know its speeds yet is still
  // settling: ask again for a short while.
  for (int i = 0; i < 11 && device.GetMaxWriteSpeed() == 0; ++i) {
    forge.TestUnitReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return device.GetMaxWriteSpeed() != 0 || !device.IsWriter();
}

const std::string& TDriveSession::NotReadyReason() const { return state_->notReadyReason; }

bool TDriveSession::Eject() {
  engine::TDiscForgePro& forge = state_->engines.forge;
  if (!HasDrive()) return false;
  forge.SynchronizeCache();
  // A drive reports a medium change (UNIT ATTENTION) once, on the first
  // command after it; the command is then sent again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (forge.EjectMedium()) return true;
  }
  return false;
}

bool TDriveSession::LoadTray() {
  if (!HasDrive()) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (state_->engines.forge.LoadMedium()) return true;
  }
  return false;
}

TDiscState TDriveSession::QueryDisc() {
  TDiscState disc;
  engine::TDiscForgePro& forge = state_->engines.forge;
  engine::TSCSIDevice& device = forge.Device();
  if (!HasDrive()) return disc;
  forge.TestUnitReady();
  disc.ready = forge.TestUnitReady();
  disc.maxWriteKBs = device.GetMaxWriteSpeed();
  disc.maxReadKBs = device.GetMaxReadSpeed();
  if (!disc.ready) return disc;
  disc.mediumType = device.GetMediumType();
  disc.mediumName = device::MediumName(disc.mediumType);
  if (disc.mediumType == engine::kMediumNone) return disc;
  disc.erasable = device.IsMediumErasable();
  disc.writable = device.IsDiscWritable();
  disc.freeBlocks = device.GetFreeBlocks();
  disc.capacityBlocks = device.GetDiscCapacity();
  disc.sessions = device.GetSessionCount();
  disc.unfinishedSession = forge.HasUnfinishedSession();
  return disc;
}

TSpeedList TDriveSession::BuildSpeedList(int chosenFactor, const TLogSink& log) {
  TSpeedList list;
  engine::TDiscForgePro& forge = state_->engines.forge;
  engine::TSCSIDevice& device = forge.Device();
  if (log) log(Text(kCheckingWriteSpeeds));
  const uint32_t maxSpeed = HasDrive() ? device.GetMaxWriteSpeed() : 0;
  if (maxSpeed == 0) {
    list.entries.push_back({Text(kSpeedNone), 0});
    return list;
  }
  const uint8_t medium = DiscReady() ? device.GetMediumType() : engine::kMediumNone;
  const double base = OneXSpeed(medium);
  const int divisor = (medium >= 4 && medium <= 12) ? 7 : (medium >= 13 && medium <= 19) ? 22 : 1;
  list.entries.push_back({Text(kSpeedMax), 0});
  if (medium == engine::kMediumNone) {
    if (log) log(Text(kInsertDiscForSpeeds));
    return list;
  }
  const long steps = std::lround(maxSpeed / base);
  for (long i = 0; i < steps; ++i) {
    // Speeds the drive is asked for stay within what it reported and what
    // the command's 16-bit field holds.
    const double wanted = std::min<double>({base * double(steps - i), double(maxSpeed), 65534.0});
    forge.SetSpeeds(0xFFFF, static_cast<uint16_t>(std::lround(wanted)));
    device.ReadCapabilities();
    const uint32_t readBack = device.GetCurrentWriteSpeed();
    const long factor = std::lround(readBack / base);
    char text[64];
    std::snprintf(text, sizeof text, factor / divisor >= 11 ? "%02ld X " : "%ld X ", factor);
    const std::string entry = text + std::string("(") + localization::FormatThousands(readBack, localization::DefaultNumberFormat()) + " KB/s)";
    const bool duplicate = std::any_of(list.entries.begin(), list.entries.end(),
                                       [&](const TSpeedEntry& s) { return s.text == entry; });
    if (duplicate) continue;
    list.entries.push_back({entry, static_cast<int>(factor)});
    if (factor == chosenFactor && chosenFactor != 0) list.selected = static_cast<int>(list.entries.size()) - 1;
  }
  list.built = true;
  return list;
}

TDriveSession::TClaim::TClaim(TDriveSession& session) : session_(session) {}

TDriveSession::TClaim::~TClaim() { session_.state_->claimed = false; }

std::unique_ptr<TDriveSession::TClaim> TDriveSession::TryClaim(std::string* reason) {
  if (state_->claimed.exchange(true)) {
    if (reason) *reason = std::string(device::kDriveInUseText) + ": another job of this program is using the drive";
    return nullptr;
  }
  std::unique_ptr<TClaim> claim(new TClaim(*this));
  // Other processes (another quillmark-cli, the desktop program) are kept
  // off the drive by the device layer's claim.
  std::string why;
  claim->processClaim_ = std::make_unique<device::TDriveClaim>();
  if (HasDrive() && !claim->processClaim_->Acquire(state_->engines.forge.Device().SelectedDriveIdentity(), &why)) {
    if (reason) *reason = why;
    return nullptr;
  }
  return claim;
}

bool TDriveSession::Busy() const { return state_->claimed.load(); }

}  // namespace qmk::jobs
