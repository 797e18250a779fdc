#include "jobs/audio_job_checks.h"

#include "audio/cd/cue_burner.h"
#include "jobs/texts.h"

namespace qmk::jobs {

std::string RefuseUnusableSources(IJobHost& host, const std::vector<std::string>& unusable) {
  if (unusable.empty()) return {};
  for (const std::string& path : unusable) host.LogLine(Text(kUnusableAudioFile, {"<#filename>=" + path}));
  const std::string count = Text(kUnusableAudioCount, {"<#count>=" + std::to_string(unusable.size())});
  if (host.AskYesNo(count + Text(kBurnOtherAudioFiles))) return {};
  return count;
}

std::string AudioDiscProblem(audio::TCueBurner& burner, bool trackAtOnce) {
  // Track at once appends a session; disc at once writes the whole disc from
  // its lead-in and needs it blank.
  if (trackAtOnce) return {};
  const uint8_t discType = burner.GetDiscType();
  if (discType != audio::kDiscCdR && discType != audio::kDiscCdRw) return {};
  uint8_t info[56] = {};
  if (!burner.ReadDiscInformation(sizeof info, info)) return {};
  const uint8_t status = info[2] & 0x03;
  // A closed disc is "Medium is not writable", told later.
  return status == 1 ? Text(kAudioDiscNotBlank) : std::string();
}

}  // namespace qmk::jobs
