/*
 * Applies the stored settings and the optional command-line overrides to the engines before each
 * job. Each override, when set, replaces the setting read by its key. The data engine always gets
 * its file-system, cache and finalize options, and it gets a write speed, set and read back, only
 * when a drive is involved. The audio engine gets speed, cache, power calibration and write method
 * from the same settings. Volume names pick an override, a non-blank field, the project name or a
 * pattern, then expand them, and CheckBootImage checks a boot image file before it is used.
 */
#include "jobs/apply_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/cd/cue_burner.h"
#include "engine/boot/boot_image.h"
#include "engine/component/disc_forge_pro.h"
#include "jobs/drive_session.h"
#include "localization/renderings.h"
#include "localization/volume_name.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

namespace {

// Bytes are compared as unsigned, so only control characters and spaces count as blank. UTF-8
// bytes above 0x7F count as text, and an empty string is blank.
bool Blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

// MMC asks for 0xFFFF when the drive should use its maximum.
constexpr uint16_t kMaximumSpeed = 0xFFFF;

// The negated comparison also sends NaN to the maximum. The result is clamped to 65534, so a huge
// factor never becomes the maximum request; for example, factor 8 with a oneX of 150 gives 1200.
uint16_t SpeedKBs(double factor, double oneX) {
  if (!(factor > 0)) return kMaximumSpeed;
  return static_cast<uint16_t>(std::min(65534.0, std::round(factor * oneX)));
}

}  // namespace

TAppliedDrive ApplyDataBurnerSettings(const config::TSettings& settings, engine::TDiscForgePro& forge, bool drive,
                                      const TImageOverrides& overrides) {
  forge.SetJolietFileSystem(overrides.joliet.value_or(settings.Bool("1.1")));
  forge.SetISO9660v1999FS(overrides.iso9660v1999.value_or(settings.Bool("1.42")));
  forge.SetUDFBridge(overrides.udfBridge.value_or(settings.Bool("1.43")));
  forge.SetRockRidge(overrides.rockRidge.value_or(settings.Bool("1.45")));
  forge.SetRockRidgeMode(overrides.rockRidgeBackup.value_or(settings.Int("1.46") == 1)
                             ? engine::TRockRidgeMode::kBackup
                             : engine::TRockRidgeMode::kShare);
  forge.SetFinalizeDisc(overrides.finalize.value_or(settings.Bool("5.3")));
  // The cache size is clamped to at least 1, so a zero or negative setting still gives a cache.
  forge.SetCacheSize(static_cast<uint32_t>(std::max(1, overrides.cacheMiB.value_or(settings.Int("1.5")))));
  forge.SetReplaceFile(true);
  forge.SetBurnProof(settings.Bool("1.0"));
  forge.SetTestWrite(overrides.testWrite);
  if (!overrides.bootImage.empty()) forge.SetBootImage(platform::Utf8ToUtf16(overrides.bootImage));
  TAppliedDrive applied;
  // Without a drive nothing is queried, and the returned medium type and speed stay 0.
  if (!drive) return applied;
  applied.mediumType = forge.GetMediumType();
  const double factor = overrides.speedFactor.value_or(settings.Int("5.2"));
  // Only the write speed follows the factor; reads are always asked for at the maximum.
  forge.SetSpeeds(kMaximumSpeed, SpeedKBs(factor, OneXSpeed(applied.mediumType)));
  // Capabilities are read again after the speeds are set, so the speed read back is the one the
  // drive took, not the one requested.
  forge.Device().ReadCapabilities();
  applied.writeSpeedKBs = forge.Device().GetCurrentWriteSpeed();
  return applied;
}

void ApplyAudioBurnerSettings(const config::TSettings& settings, audio::TCueBurner& burner,
                              std::optional<bool> trackAtOnce, std::optional<double> speedFactor) {
  const double factor = speedFactor.value_or(settings.Int("5.2"));
  // Unlike SpeedKBs, a factor of 0 or less gives 0 here, and the rate is always computed against
  // the 1X of a CD-R.
  burner.SetWriteSpeed(factor > 0 ? static_cast<uint16_t>(std::min(65534.0, std::round(factor * OneXSpeed(engine::kMediumCdR)))) : 0);
  // At least 16 is used, and the multiplication is done in 64 bits: 64 gives 67108864 bytes.
  burner.SetCacheSize(uint64_t(std::max(16, settings.Int("1.20"))) * 1024 * 1024);
  burner.UnderrunProtection = settings.Bool("1.16");
  burner.PerformOPC = settings.Bool("1.17");
  burner.WriteMethod = trackAtOnce.value_or(settings.Int("1.33") != 0) ? audio::TWriteMethod::wmTAO
                                                                        : audio::TWriteMethod::wmDAO;
  burner.FinalizeDisc = settings.Bool("5.3");
  burner.ReadSpeed = 0;
}

std::string DataVolumeName(const config::TSettings& settings, const TImageOverrides& overrides,
                           const std::string& projectVolumeName, uint32_t filesAdded, uint32_t foldersAdded) {
  // An override is returned as given, even when it is empty, and it is not expanded.
  if (overrides.volumeId) return *overrides.volumeId;
  const std::string& field = settings.Text("5.1");
  std::string pattern;
  if (!Blank(field)) {
    pattern = field;
  } else if (!projectVolumeName.empty()) {
    // The project's name is returned as it stands; only the field and the pattern go through
    // expansion.
    return projectVolumeName;
  } else {
    pattern = settings.Text("1.13");
  }
  return localization::ExpandVolumeName(pattern, localization::TVolumeKind::Data, settings, filesAdded,
                                        foldersAdded);
}

std::string AudioDiscTitle(const config::TSettings& settings, uint32_t filesAdded, uint32_t foldersAdded) {
  const std::string& field = settings.Text("5.1");
  return localization::ExpandVolumeName(Blank(field) ? settings.Text("1.28") : field,
                                        localization::TVolumeKind::Audio, settings, filesAdded, foldersAdded);
}

std::string Megabytes(double megabytes) {
  return localization::FormatFixed(megabytes, 2, localization::DefaultNumberFormat());
}

// Checks run in order (regular file, readable size, a size BootMediaFor accepts), and the first
// failure fills `error` and returns false.
bool CheckBootImage(const std::string& path, std::string& error) {
  // Only a regular file: opening a pipe would block the job for good.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "the boot image " + path + " is not a regular file";
    return false;
  }
  auto size = engine::boot::BootImageFileSize(platform::Utf8ToUtf16(path));
  if (!size) {
    error = "cannot read the boot image " + path;
    return false;
  }
  if (!engine::boot::BootMediaFor(*size)) {
    error = "the boot image " + path + " is not 2048, 1228800, 1474560 or 2949120 bytes long";
    return false;
  }
  return true;
}

void CountUp(config::TSettings& settings, const char* key) { settings.SetInt(key, settings.Int(key) + 1); }

}  // namespace qmk::jobs
