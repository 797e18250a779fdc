#include "cli/image_options.h"

#include <cstdio>
#include <ctime>

#include "engine/boot/boot_image.h"
#include "platform/text_codec.h"

namespace qmk::cli {

int ParseImageOption(const std::vector<std::string>& args, size_t i, TImageOptions& options,
                     std::string& error) {
  const std::string& a = args[i];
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
    auto size = engine::boot::BootImageFileSize(platform::Utf8ToUtf16(*v));
    if (!size) {
      error = "cannot read the boot image " + *v;
      return -1;
    }
    if (!engine::boot::BootMediaFor(*size)) {
      error = "the boot image " + *v + " is not 2048, 1228800, 1474560 or 2949120 bytes long";
      return -1;
    }
    options.bootImage = *v;
    return 2;
  }
  if (a == "--cache") {
    const std::string* v = value();
    if (!v) return -1;
    char* end = nullptr;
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
    options.iso1999 = true;
    return 1;
  }
  if (a == "--udf") {
    options.udf = true;
    return 1;
  }
  return 0;
}

std::string DefaultVolumeName(int increment) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "Disc %d %02d%02d%02d", increment, t.tm_mday, t.tm_mon + 1,
                t.tm_year % 100);
  return buf;
}

void ApplyImageOptions(const TImageOptions& options, engine::TDiscForgePro& forge) {
  forge.SetJolietFileSystem(options.joliet);
  forge.SetISO9660v1999FS(options.iso1999);
  forge.SetUDFBridge(options.udf);
  if (!options.bootImage.empty()) forge.SetBootImage(platform::Utf8ToUtf16(options.bootImage));
  if (options.cacheMiB >= 0) forge.SetCacheSize(static_cast<uint32_t>(options.cacheMiB));
  std::string id = options.volumeId.empty() ? DefaultVolumeName(1) : options.volumeId;
  forge.SetVolumeID(platform::Utf8ToUtf16(id));
}

}  // namespace qmk::cli
