// IMAGE OPTIONS shared by mkiso and burn.
#pragma once

#include <string>
#include <vector>

#include "engine/component/disc_forge_pro.h"

namespace qmk::cli {

struct TImageOptions {
  std::string volumeId;   // empty: the data volume name pattern
  bool joliet = true;
  bool iso1999 = false;
  bool udf = false;
  std::string bootImage;
  int cacheMiB = -1;      // -1: the engine's default
};

// Parses the image option at args[i]. Returns how many arguments it used
// (0 when args[i] is not an image option, -1 with `error` on bad usage).
int ParseImageOption(const std::vector<std::string>& args, size_t i, TImageOptions& options,
                     std::string& error);

// Applies the options to the engine, with the default volume name when none
// was given. Call it after the engine's Clear, which removes the boot image.
// A boot image was checked when its option was parsed.
void ApplyImageOptions(const TImageOptions& options, engine::TDiscForgePro& forge);

// The data volume name pattern "Disc <#increment> <#dd><#mm><#yy>" expanded
// with running number `increment` and the current date.
std::string DefaultVolumeName(int increment);

}  // namespace qmk::cli
