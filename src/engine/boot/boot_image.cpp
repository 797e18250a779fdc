/*
 * Writes the El Torito parts of a bootable image. It checks a boot image file by its size and
 * stores it in the image builder, then fills the boot record volume descriptor and the boot
 * catalog. Sector numbers in both are layout sectors plus the session start, so the layout must be
 * final before these sectors are written.
 */
#include "engine/boot/boot_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::engine::boot {

namespace {

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<TBootMedia> BootMediaFor(uint64_t size) {
  switch (size) {
    case 2048:
      // Without emulation the catalog loads 4 sectors of 512 bytes, the whole 2048-byte image;
      // each diskette size gives a count of 1.
      return TBootMedia{0, 4};
    case 1228800:
      return TBootMedia{1, 1};
    case 1474560:
      return TBootMedia{2, 1};
    case 2949120:
      return TBootMedia{3, 1};
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> BootImageFileSize(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  // A pipe given as the boot image is refused without waiting for a writer.
  int fd = platform::OpenRegularFile(platform::Utf16ToPath(path));
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Anything that opens but is not a regular file gives nothing.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!ok) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool SetBootImage(TImageBuilder& b, const std::u16string& path) {
  const bool hadImage = !b.bootImagePath.empty();
  auto removeImage = [&] {
    b.bootImagePath.clear();
    b.bootImageSize = 0;
    // Removing an image that was never set keeps the layout valid; any real change invalidates it.
    if (hadImage) b.layoutValid = false;
  };
  if (path.empty()) {
    removeImage();
    return true;
  }
  auto size = BootImageFileSize(path);
  if (!size || !BootMediaFor(*size)) {
    removeImage();
    return false;
  }
  b.bootImagePath = path;
  b.bootImageSize = *size;
  b.layoutValid = false;
  return true;
}

void WriteBootRecord(const TImageBuilder& b, uint8_t* s) {
  std::memset(s, 0, 2048);
  s[0] = 0;
  std::memcpy(s + 1, "CD001", 5);
  s[6] = 1;
  std::memcpy(s + 7, "EL TORITO SPECIFICATION", 23);
  PutLe32(s + 71, b.layout.bootCatalogSector + b.layout.sessionStart);
}

void WriteBootCatalog(const TImageBuilder& b, uint8_t* s) {
  std::memset(s, 0, 2048);
  // A size that no longer matches falls back to the 2048-byte media.
  const TBootMedia media = BootMediaFor(b.bootImageSize).value_or(TBootMedia{0, 4});
  // Validation entry: header ID 1, platform 80x86, the maker's text, a
  // checksum that makes the sixteen words sum to zero, and the key bytes.
  s[0] = 1;
  s[1] = 0;
  std::memcpy(s + 4, "DiscForge CD/DVD Burner", 23);
  s[30] = 0x55;
  s[31] = 0xAA;
  uint16_t sum = 0;
  // Bytes 28 and 29 are still zero here. E.g. a sum of 0x1234 gives 0xEDCC, and the words then
  // total 0x10000, which wraps to 0; a sum of 0 casts 0x10000 to 0.
  for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + (s[i] | s[i + 1] << 8));
  PutLe16(s + 28, static_cast<uint16_t>(0x10000 - sum));
  // Default entry.
  s[32] = 0x88;
  s[33] = media.mediaType;
  PutLe16(s + 34, 0);
  s[36] = 0;
  PutLe16(s + 38, media.sectorCount);
  // Absolute sector, offset by the session start like the catalog sector in the boot record.
  PutLe32(s + 40, b.layout.bootImageSector + b.layout.sessionStart);
}

}  // namespace qmk::engine::boot
