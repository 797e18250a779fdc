// The names each tree writes for an entry, and the repairs that keep them
// readable: unique names inside one folder of the primary and ISO 9660:1999
// trees, and Joliet names short enough for a directory record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tree/image_builder.h"

namespace qmk::engine::iso {

// A Joliet record holds at most 110 UTF-16 characters (34 + 2n <= 255).
constexpr size_t kMaxJolietName = 110;
// A file extent holds at most this many bytes; larger files take several
// records (ISO 9660 level 3 multi-extent files).
constexpr uint64_t kMaxExtentBytes = 0xFFFFF800ull;

// Name bytes written into the primary tree for an entry.
std::string PrimaryName(const TImageBuilder& b, const TFileEntry& e);
// Name written into the Joliet tree (UTF-16, host order).
std::u16string_view JolietName(const TFileEntry& e);
// Name bytes of a folder in the primary path table.
std::string PrimaryFolderName(const TImageBuilder& b, const TDirEntry& d);

// Number of directory records a file needs.
uint32_t ExtentCount(const TFileEntry& e);

// Derives the per-tree names for every folder of the tree.
void PrepareNames(TImageBuilder& b);

std::string UpperAsciiBytes(std::string s);

// A short name upper-cased with every byte that is not a d-character (A-Z,
// 0-9, "_") replaced by "_"; a file keeps its last dot as the separator.
std::string PrimaryShortName(std::string_view shortName, bool folder);

// The primary volume identifier: upper case, a-characters only ("_" for the
// rest), padded with spaces to 32 bytes.
std::string PrimaryVolumeId(const std::string& volumeId8);

}  // namespace qmk::engine::iso
