// IMAGE OPTIONS shared by mkiso and burn.
#pragma once

#include <string>
#include <vector>

#include "jobs/data_jobs.h"

namespace qmk::cli {

// Joliet and Rock Ridge (shared permissions, links kept) on, ISO 9660:1999
// and UDF off unless an option says otherwise, whatever the settings say.
jobs::TImageOverrides DefaultImageOverrides();

// Parses the image option at args[i]. Returns how many arguments it used
// (0 when args[i] is not an image option, -1 with `error` on bad usage).
int ParseImageOption(const std::vector<std::string>& args, size_t i, jobs::TImageOverrides& options,
                     std::string& error);

}  // namespace qmk::cli
