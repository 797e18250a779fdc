// Writes the image header: system area, volume descriptors, path tables and
// directories, up to the first sector of file data.
#pragma once

#include <cstdint>

#include "engine/tree/image_builder.h"

namespace qmk::engine::iso {

// Fills b.header (the header sectors, see HeaderSectors). False, writing nothing,
// when the layout is not valid.
bool BuildHeader(TImageBuilder& b);

// The individual writers, each filling one 2048-byte sector or a region.
enum class TDescriptorKind { kPrimary, kEnhanced, kJoliet };
void WriteVolumeDescriptor(const TImageBuilder& b, TDescriptorKind kind, uint8_t* sector);
void WriteTerminator(uint8_t* sector);
// Writes the L (little-endian) or M (big-endian) path table of one tree.
void WritePathTable(const TImageBuilder& b, bool joliet, bool bigEndian, uint8_t* out);
// The 34-byte record of a folder naming itself: "." (name byte 0, also the
// root record of a volume descriptor) or ".." (name byte 1).
void WriteFolderSelfRecord(const TImageBuilder& b, uint8_t* p, uint32_t extent, uint32_t size,
                           uint8_t name, const TDirEntry& folder);
class TContinuationArea;
// Writes one folder's directory of one tree; `out` holds its whole size.
// The primary directory's Rock Ridge entries that do not fit their records
// go to `continuations` (Rock Ridge on).
void WriteDirectory(const TImageBuilder& b, const TDirEntry& d, bool joliet, uint8_t* out,
                    TContinuationArea* continuations = nullptr);

}  // namespace qmk::engine::iso
