// Sorting the image file tree and laying the volume out: path table order,
// folder list order, directory sizes and every sector of the volume.
#pragma once

#include <cstdint>

#include "engine/tree/image_builder.h"

namespace qmk::engine::iso {

// Sorts every folder's list by short name (equal names end in reverse
// insertion order) and puts the folders into path table order: by parent
// number, then by long name, numbering them from 1 for the root.
void SortTree(TImageBuilder& b);

class TContinuationArea;

// Sizes in bytes (whole sectors) of a folder's directory in each tree. With
// Rock Ridge the primary size counts each record's System Use field; what
// does not fit a record is placed in `area`.
uint32_t PrimaryDirectorySize(const TImageBuilder& b, const TDirEntry& d);
uint32_t PrimaryDirectorySize(const TImageBuilder& b, const TDirEntry& d, TContinuationArea& area);
uint32_t JolietDirectorySize(const TDirEntry& d);

// Runs the layout and returns total file sectors + file data start (+ 1 with
// the UDF bridge).
uint32_t ComputeLayout(TImageBuilder& b);

// Sectors of the image header: everything before the boot image, the UDF
// file entry area and the file data.
uint32_t HeaderSectors(const TImageBuilder& b);

// Extent of a folder's directory in each tree, of a file's data, as written.
uint32_t PrimaryExtent(const TImageBuilder& b, const TDirEntry& d);
uint32_t JolietExtent(const TImageBuilder& b, const TDirEntry& d);
uint32_t FileExtent(const TImageBuilder& b, const TFileEntry& e);

}  // namespace qmk::engine::iso
