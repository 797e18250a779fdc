// Rock Ridge in the primary tree: the System Use entries of each directory
// record (SP, ER, PX, TF, NM, SL, CL, PL, RE) and the continuation areas
// that take what does not fit a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tree/image_builder.h"

namespace qmk::engine::iso {

// A Rock Ridge name holds at most this many bytes, as on Linux.
constexpr size_t kMaxRockRidgeName = 255;
// The ISO 9660 tree holds at most eight levels, the root being the first,
// and paths of at most 255 bytes.
constexpr uint32_t kMaxIsoDepth = 8;
constexpr uint32_t kMaxIsoPath = 255;
// Name of the folder that takes the folders too deep for the ISO 9660 tree.
inline constexpr const char* kRelocationName = "RR_MOVED";
inline constexpr const char* kRelocationRockRidgeName = ".rr_moved";

// The continuation area of one directory, in the sectors right after it
// (readers that stream the image, as libarchive does, meet it there), handed
// out in the order the records are written: the layout counts the sectors,
// the header writer fills them.
class TContinuationArea {
 public:
  // `firstSector` is the area's first sector in the volume; `base` (null
  // while laying out) that sector in memory.
  explicit TContinuationArea(uint32_t firstSector = 0, uint8_t* base = nullptr)
      : firstSector_(firstSector), base_(base) {}
  uint32_t FirstSector() const { return firstSector_; }
  // Room for `length` bytes (at most one sector) that never crosses a
  // sector boundary: its sector within the area and its offset.
  void Place(uint32_t length, uint32_t& sector, uint32_t& offset);
  uint8_t* At(uint32_t sector, uint32_t offset) const;
  bool Writing() const { return base_ != nullptr; }
  uint32_t Sectors() const { return used_ == 0 && sector_ == 0 ? 0 : sector_ + 1; }

 private:
  uint32_t firstSector_;
  uint8_t* base_;
  uint32_t sector_ = 0;
  uint32_t used_ = 0;
};

enum class TRecordRole { kSelf, kParent, kEntry };

// The System Use field of one record of `folder`'s primary directory: the
// folder itself ("."), its parent (".."), or the entry `e`. `recordBase` is
// the record's length without it. Entries that do not fit go to `area`.
// Writes the field at `field` when given and returns its length (even).
uint32_t RockRidgeField(const TImageBuilder& b, const TDirEntry& folder, const TFileEntry* e, TRecordRole role,
                        uint32_t recordBase, TContinuationArea& area, uint8_t* field);

// Prepares the tree for Rock Ridge before sorting: names, the primary
// parents of folders that go to the relocation folder (and the folder
// itself when needed), hard links and the links of the Rock Ridge tree.
void PrepareRockRidge(TImageBuilder& b);

// The folder a folder lies in within the primary tree.
inline const TDirEntry* IsoParent(const TDirEntry& d) { return d.isoParent ? d.isoParent : d.parent; }
// The order of the primary directories in the image: creation order, or
// with the relocation folder, that folder after the root and the others
// breadth first as Rock Ridge sees them, so that a reader that streams the
// image meets every folder after the ones that lead to it.
inline const std::vector<TDirEntry*>& PrimaryDirectoryOrder(const TImageBuilder& b) {
  return b.dirsPrimary.empty() ? b.dirsA : b.dirsPrimary;
}
// The folders of one tree's path table in order, and the number of a
// folder's parent there.
inline const std::vector<TDirEntry*>& PathTableDirs(const TImageBuilder& b, bool joliet) {
  return joliet && !b.dirsJ.empty() ? b.dirsJ : b.dirsB;
}
inline uint16_t PathTableParent(const TImageBuilder& b, const TDirEntry& d, bool joliet) {
  if (!joliet) return IsoParent(d)->number;
  return b.dirsJ.empty() ? d.parent->number : d.parent->jolietNumber;
}
// Whether `e` is listed in `folder`'s primary directory as a placeholder of a
// folder that moved to the relocation folder.
inline bool IsRelocatedPlaceholder(const TDirEntry& folder, const TFileEntry& e) {
  return e.directory != nullptr && e.directory->isoParent != nullptr && e.directory->isoParent != &folder;
}

// The Rock Ridge name of `e`: its own bytes, else its long name in UTF-8.
std::string RockRidgeName(const TFileEntry& e);

// The name bytes of `e`'s record in `folder`'s primary directory.
std::string PrimaryRecordName(const TImageBuilder& b, const TDirEntry& folder, const TFileEntry& e);

// The entries of `d`'s primary directory in order (the relocation folder
// lists the folders moved into it after its own).
std::vector<const TFileEntry*> PrimaryListing(const TImageBuilder& b, const TDirEntry& d);

}  // namespace qmk::engine::iso
