/*
 * Builds the image options of mkiso and burn: fixed defaults, then one option at a time parsed by
 * ParseImageOption, whose return value tells the caller how many arguments to skip.
 */
#include "cli/image_options.h"

#include <cstdlib>

namespace qmk::cli {

jobs::TImageOverrides DefaultImageOverrides() {
  jobs::TImageOverrides options;
  options.joliet = true;
  options.iso9660v1999 = false;
  options.udfBridge = false;
  // Rock Ridge as every Linux burning tool writes it: shared permissions,
  // symbolic links kept as links.
  options.rockRidge = true;
  options.rockRidgeBackup = false;
  options.followLinks = false;
  return options;
}

int ParseImageOption(const std::vector<std::string>& args, size_t i, jobs::TImageOverrides& options,
                     std::string& error) {
  const std::string& a = args[i];
  // Gives null, with the message in `error`, when args[i] is the last argument. It never moves i;
  // the return of 2 does that.
  auto value = [&]() -> const std::string* {
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return nullptr;
    }
    return &args[i + 1];
  };
  if (a == "--volume-id") {
    const std::string* v = value();
    if (!v) return -1;
    options.volumeId = *v;
    return 2;
  }
  if (a == "--boot") {
    const std::string* v = value();
    if (!v) return -1;
    if (!jobs::CheckBootImage(*v, error)) return -1;
    options.bootImage = *v;
    return 2;
  }
  if (a == "--cache") {
    const std::string* v = value();
    if (!v) return -1;
    char* end = nullptr;
    // Accepts only a whole decimal number from 0 to 100000: "64" gives 64, while "64MB" stops at M
    // and an empty value has no digits, so both fail.
    long mb = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || mb < 0 || mb > 100000) {
      error = "--cache needs a size in MB";
      return -1;
    }
    options.cacheMiB = static_cast<int>(mb);
    return 2;
  }
  if (a == "--no-joliet") {
    options.joliet = false;
    return 1;
  }
  if (a == "--iso9660-1999") {
    options.iso9660v1999 = true;
    return 1;
  }
  if (a == "--no-rock-ridge") {
    options.rockRidge = false;
    return 1;
  }
  if (a == "--rock-ridge") {
    const std::string* v = value();
    if (!v) return -1;
    // Any valid --rock-ridge value turns Rock Ridge back on, even after --no-rock-ridge; "share"
    // clears the backup flag again.
    if (*v != "backup" && *v != "share") {
      error = "--rock-ridge needs backup or share";
      return -1;
    }
    options.rockRidge = true;
    options.rockRidgeBackup = *v == "backup";
    return 2;
  }
  if (a == "--follow-links") {
    options.followLinks = true;
    return 1;
  }
  if (a == "--udf") {
    options.udfBridge = true;
    return 1;
  }
  // 0 leaves the argument for the caller's own options.
  return 0;
}

}  // namespace qmk::cli
