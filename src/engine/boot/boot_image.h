// El Torito: the boot image of a bootable volume, its boot record volume
// descriptor and its boot catalog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/tree/image_builder.h"

namespace qmk::engine::boot {

// Boot media type and catalog sector count for an image of `size` bytes:
// 2048 bytes boot without emulation, the three diskette sizes emulate a
// diskette drive. Nothing for any other size.
struct TBootMedia {
  uint8_t mediaType;
  uint16_t sectorCount;  // 512-byte sectors the firmware loads
};
std::optional<TBootMedia> BootMediaFor(uint64_t size);

// Size of a regular file that can be opened for reading, or nothing.
std::optional<uint64_t> BootImageFileSize(const std::u16string& path);

// Sets the boot image: an empty path removes it (true); a readable file of
// one of the four sizes is stored with its size (true); anything else
// removes the boot image (false).
bool SetBootImage(TImageBuilder& b, const std::u16string& path);

// The boot record volume descriptor and the boot catalog (2048 bytes each).
void WriteBootRecord(const TImageBuilder& b, uint8_t* sector);
void WriteBootCatalog(const TImageBuilder& b, uint8_t* sector);

}  // namespace qmk::engine::boot
