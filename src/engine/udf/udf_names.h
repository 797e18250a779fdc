// Names in the UDF tree: identifiers in OSTA compressed Unicode and the rule
// for names too long for a file identifier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tree/image_builder.h"

namespace qmk::engine::udf {

// A file identifier's length is one byte: 127 UTF-16 units with compression
// ID 16, or 254 characters of at most FFh with compression ID 8.
constexpr size_t kMaxWideIdentifier = 127;
constexpr size_t kMaxNarrowIdentifier = 254;

// Compression ID 16 followed by the text in big-endian UTF-16.
std::string CompressWide(std::u16string_view text);

// The identifier bytes of a list entry (compression ID included): a folder's
// long name, a file's initial name. Names up to 127 units use compression
// ID 16; longer names use ID 8 when every character fits a byte, and
// otherwise the cut name the layout prepared.
std::string IdentifierOf(const TFileEntry& e);

// Size of a file identifier descriptor with an identifier of `length` bytes,
// padded to a multiple of 4.
inline uint32_t IdentifierDescriptorSize(uint32_t length) {
  return 4 * ((38 + length + 3) / 4);
}

// Cuts the names that fit no identifier (over 127 units with characters
// above FFh) to 127 units, keeping the extension, and keeps them unique in
// their folder.
void PrepareUdfNames(TImageBuilder& b);

// The UDF volume identifier: the first 15 characters of the UTF-16 volume
// identifier, compressed; empty when there is none.
std::string VolumeIdentifier(const TImageBuilder& b);

}  // namespace qmk::engine::udf
