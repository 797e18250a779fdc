/*
 * Places every sector of the volume. ComputeLayout prepares names and Rock Ridge data, sorts the
 * tree, then moves a cursor from sector 16 through the volume descriptors, the optional UDF fixed
 * area, the L and M path tables, the directories of each tree, the boot catalog, padding to sector
 * 150, the boot image, the UDF entries and the file data. Its results go to b.layout and to
 * per-folder and per-file relative sector numbers. TRecordPacker sizes directories so that no
 * record crosses a sector. The extent functions turn those relative numbers into absolute sectors
 * by adding the section start and b.layout.sessionStart.
 */
#include "engine/iso/layout.h"

#include "engine/iso/iso_bytes.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/rock_ridge.h"
#include "engine/udf/udf_bridge.h"

namespace qmk::engine::iso {

namespace {

// Records of one directory laid into sectors: a record never spans two.
class TRecordPacker {
 public:
  TRecordPacker() : used_(68) {}  // "." and ".." take 34 bytes each
  TRecordPacker(uint32_t self, uint32_t parent) : used_(self + parent) {}
  void Add(uint32_t length) {
    // With 2000 bytes used, a 60-byte record exceeds the 48 left, so it opens a new sector and
    // used_ becomes 60.
    if (length > kSector - used_) {
      ++sectors_;
      used_ = 0;
    }
    used_ += length;
  }
  // Counts whole sectors, the partly filled last one included, so even a folder with no entries
  // takes 2048 bytes.
  uint32_t Bytes() const { return sectors_ * kSector; }

 private:
  uint32_t sectors_ = 1;
  uint32_t used_;
};

// Has 33 fixed bytes plus the name, plus a pad byte when the name length is even, keeping records
// even: n=12 and n=13 both give 46.
uint32_t PrimaryRecordLength(uint32_t n) { return 33 + n + ((n % 2 == 0) ? 1 : 0); }

uint32_t PathTableSize(const TImageBuilder& b, bool joliet) {
  // The root's record is 10 bytes (8 fixed, a one-byte name and a pad), so the loop starts at
  // index 1.
  uint32_t size = 10;
  const std::vector<TDirEntry*>& dirs = PathTableDirs(b, joliet);
  for (size_t i = 1; i < dirs.size(); ++i) {
    const TDirEntry* d = dirs[i];
    if (joliet) {
      size += 8 + 2 * static_cast<uint32_t>(JolietName(*d->entry).size());
    } else {
      uint32_t n = static_cast<uint32_t>(PrimaryFolderName(b, *d).size());
      size += 8 + n + (n % 2);
    }
  }
  return size;
}

}  // namespace

uint32_t PrimaryDirectorySize(const TImageBuilder& b, const TDirEntry& d) {
  TContinuationArea area;
  return PrimaryDirectorySize(b, d, area);
}

uint32_t PrimaryDirectorySize(const TImageBuilder& b, const TDirEntry& d, TContinuationArea& area) {
  if (!b.rockRidge) {
    TRecordPacker packer;
    for (const TFileEntry* e : PrimaryListing(b, d)) {
      uint32_t length = PrimaryRecordLength(static_cast<uint32_t>(PrimaryRecordName(b, d, *e).size()));
      // A file over kMaxExtentBytes takes one equal-length record per extent.
      for (uint32_t i = ExtentCount(*e); i > 0; --i) packer.Add(length);
    }
    return packer.Bytes();
  }
  // The same walk as the directory writer's, so that the continuation area
  // is handed out in the same order.
  TRecordPacker packer(34 + RockRidgeField(b, d, nullptr, TRecordRole::kSelf, 34, area, nullptr),
                       34 + RockRidgeField(b, d, nullptr, TRecordRole::kParent, 34, area, nullptr));
  for (const TFileEntry* e : PrimaryListing(b, d)) {
    const uint32_t base = PrimaryRecordLength(static_cast<uint32_t>(PrimaryRecordName(b, d, *e).size()));
    for (uint32_t i = ExtentCount(*e); i > 0; --i) {
      // Passing the base length tells RockRidgeField how much of the record is left; with a null
      // field it only measures, though it still reserves continuation space in `area`.
      packer.Add(base + RockRidgeField(b, d, e, TRecordRole::kEntry, base, area, nullptr));
    }
  }
  return packer.Bytes();
}

uint32_t JolietDirectorySize(const TDirEntry& d) {
  TRecordPacker packer;
  for (const TFileEntry* e : d.entries) {
    // rockRidgeOnly entries have no Joliet record.
    if (e->rockRidgeOnly) continue;
    uint32_t length = 34 + 2 * static_cast<uint32_t>(JolietName(*e).size());
    for (uint32_t i = ExtentCount(*e); i > 0; --i) packer.Add(length);
  }
  return packer.Bytes();
}

uint32_t ComputeLayout(TImageBuilder& b) {
  b.status = kStatusLayout;
  PrepareNames(b);
  PrepareRockRidge(b);
  SortTree(b);
  TLayout& L = b.layout;

  // Volume descriptors from sector 16: primary, boot record, enhanced,
  // Joliet, terminator.
  uint32_t cursor = 16 + 1 + (b.bootImagePath.empty() ? 0 : 1) + (b.iso1999 ? 1 : 0) +
                    (b.joliet ? 1 : 0) + 1;

  // The UDF bridge's fixed structures follow the terminator and end at 258.
  if (b.udfBridge) {
    // UDFLayoutStart gets the sector after the terminator; the cursor then jumps to kFixedEnd.
    udf::UDFLayoutStart(b, cursor);
    cursor = udf::kFixedEnd;
  } else {
    b.udf = TUdfState{};
  }

  L.primaryPathTableSize = PathTableSize(b, false);
  L.primaryPathTableL = cursor;
  // The L and M copies have the same size, each rounded up to whole sectors.
  cursor += SectorsFor(L.primaryPathTableSize);
  L.primaryPathTableM = cursor;
  cursor += SectorsFor(L.primaryPathTableSize);
  if (b.joliet) {
    L.jolietPathTableSize = PathTableSize(b, true);
    L.jolietPathTableL = cursor;
    cursor += SectorsFor(L.jolietPathTableSize);
    L.jolietPathTableM = cursor;
    cursor += SectorsFor(L.jolietPathTableSize);
  } else {
    L.jolietPathTableSize = L.jolietPathTableL = L.jolietPathTableM = 0;
  }

  L.primaryDirStart = cursor;
  uint32_t sectors = 0;
  for (TDirEntry* d : PrimaryDirectoryOrder(b)) {
    // Rock Ridge entries that do not fit their records follow the directory.
    TContinuationArea continuations;
    // Each folder gets its own continuation area, whose sectors directly follow its directory, and
    // primarySector is counted from primaryDirStart.
    d->primarySector = sectors;
    d->primarySize = PrimaryDirectorySize(b, *d, continuations);
    sectors += d->primarySize / kSector + continuations.Sectors();
  }
  L.primaryDirSectors = sectors;
  cursor += sectors;

  L.jolietDirStart = L.jolietDirSectors = 0;
  if (b.joliet) {
    L.jolietDirStart = cursor;
    sectors = 0;
    for (TDirEntry* d : b.dirsA) {
      d->jolietSector = sectors;
      d->jolietSize = JolietDirectorySize(*d);
      sectors += d->jolietSize / kSector;
    }
    L.jolietDirSectors = sectors;
    cursor += sectors;
  }

  L.bootCatalogSector = L.bootImageSector = 0;
  if (!b.bootImagePath.empty()) {
    L.bootCatalogSector = cursor;
    cursor += 1;
  }

  // File data never starts before sector 150 of the session.
  L.padCount = 150 - static_cast<int32_t>(cursor);
  if (cursor < 150) cursor = 150;

  uint64_t running = 0;
  for (auto& file : b.files) {
    TFileEntry& e = *file;
    if (e.IsFolder()) continue;
    // Empty files and files with a shared data position take no space; imported files keep the
    // startSector they already have.
    if (e.size == 0 || e.SharedDataPosition() != 0) {
      e.startSector = 0;
    } else if (!e.imported) {
      e.startSector = static_cast<uint32_t>(running);
      running += SectorsFor(e.size);
    }
  }
  L.totalFileSectors = static_cast<uint32_t>(running);
  // Names of data written once (hard links, links to files of the image).
  for (auto& file : b.files) {
    // This second pass runs after every start is known, so a link gets its target's sector
    // whatever their order in b.files.
    if (const TFileEntry* shared = SameDataAs(b, *file)) file->startSector = shared->startSector;
  }

  if (!b.bootImagePath.empty()) {
    L.bootImageSector = cursor;
    cursor += SectorsFor(b.bootImageSize);
  }

  // UDF file entries and directory data lie between the boot image and the
  // file data.
  if (b.udfBridge) cursor += udf::UDFAssignEntries(b, cursor);

  L.fileDataStart = cursor;
  L.volumeSize = cursor + L.totalFileSectors;
  L.udfEndsOnBlock = false;
  if (b.udfBridge) {
    // One more sector for the closing anchor, which must have the volume's
    // last sector to itself.
    L.udfEndsOnBlock = (static_cast<uint64_t>(L.volumeSize) * kSector) % 65536 == 0;
    L.volumeSize += 1;
  }
  // Rounds up to a multiple of 32 sectors: 1000 gives 1024, and with the bridge 1024+1 gives 1056.
  L.volumeSize = (L.volumeSize + 31) / 32 * 32;
  if (b.udfBridge) udf::UDFSetEnd(b, L.fileDataStart, L.volumeSize - 1);

  b.layoutValid = true;
  b.status = kStatusIdle;
  // Leaves out the rounding padding.
  return L.totalFileSectors + L.fileDataStart + (b.udfBridge ? 1 : 0);
}

uint32_t HeaderSectors(const TImageBuilder& b) {
  if (!b.bootImagePath.empty()) return b.layout.bootImageSector;
  if (b.udfBridge) return b.udf.entryAreaStart;
  return b.layout.fileDataStart;
}

uint32_t PrimaryExtent(const TImageBuilder& b, const TDirEntry& d) {
  return b.layout.primaryDirStart + d.primarySector + b.layout.sessionStart;
}

uint32_t JolietExtent(const TImageBuilder& b, const TDirEntry& d) {
  return b.layout.jolietDirStart + d.jolietSector + b.layout.sessionStart;
}

uint32_t FileExtent(const TImageBuilder& b, const TFileEntry& e) {
  // Zero-length files point at sector 0, shared data resolves to its holder's extent, and imported
  // starts are already absolute.
  if (e.size == 0) return 0;
  if (const TFileEntry* shared = SameDataAs(b, e)) return FileExtent(b, *shared);
  if (e.imported) return e.startSector;
  return b.layout.fileDataStart + e.startSector + b.layout.sessionStart;
}

}  // namespace qmk::engine::iso
