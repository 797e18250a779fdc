// The settings each engine gets before every job, from one place.
#pragma once

#include <optional>
#include <string>

#include "config/settings.h"
#include "jobs/data_jobs.h"

namespace qmk::audio {
class TCueBurner;
}
namespace qmk::engine {
class TDiscForgePro;
}

namespace qmk::jobs {

// What the data engine reports back after the settings went in.
struct TAppliedDrive {
  uint8_t mediumType = 0;
  uint16_t writeSpeedKBs = 0;  // as the drive reports it after the speed was set
};

// Joliet, ISO 9660:1999, UDF, cache, finalize, underrun protection and the
// replace rule from the settings, then the command line's overrides. With
// `drive` the write speed ("5.2" as a factor of 1X for the inserted disc) is
// set and read back.
TAppliedDrive ApplyDataBurnerSettings(const config::TSettings& settings, engine::TDiscForgePro& forge,
                                      bool drive, const TImageOverrides& overrides = {});

// Speed, cache, underrun protection, power calibration, write method and
// finalize of the audio engine.
void ApplyAudioBurnerSettings(const config::TSettings& settings, audio::TCueBurner& burner,
                              std::optional<bool> trackAtOnce = std::nullopt,
                              std::optional<double> speedFactor = std::nullopt);

// The volume name of a data disc: the override as it stands, else the
// volume name field ("5.1") when not blank, else the project's name, else the
// pattern of "1.13"; the field and the pattern are expanded.
std::string DataVolumeName(const config::TSettings& settings, const TImageOverrides& overrides,
                           const std::string& projectVolumeName, uint32_t filesAdded, uint32_t foldersAdded);
// The title of an audio CD: the field when not blank, else "1.28"; expanded.
std::string AudioDiscTitle(const config::TSettings& settings, uint32_t filesAdded, uint32_t foldersAdded);

// "#,##0.00" megabytes.
std::string Megabytes(double megabytes);

// Adds 1 to an integer setting.
void CountUp(config::TSettings& settings, const char* key);

}  // namespace qmk::jobs
