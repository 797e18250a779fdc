#include <cstring>

#include "engine/boot/boot_image.h"
#include "engine/iso/header.h"
#include "engine/iso/iso_bytes.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/layout.h"
#include "engine/iso/rock_ridge.h"
#include "engine/udf/udf_bridge.h"

namespace qmk::engine::iso {

namespace {

struct TRecordTarget {
  uint8_t* base;
  uint32_t offset = 0;
  // Places a record of `length` bytes: a record never spans two sectors.
  uint8_t* Place(uint32_t length) {
    uint32_t left = kSector - offset % kSector;
    if (length > left) offset += left;
    uint8_t* p = base + offset;
    offset += length;
    return p;
  }
};

void WriteDate(const TImageBuilder& b, const TRecordingTime& t, uint8_t* p) {
  p[0] = static_cast<uint8_t>(t.year >= 1900 ? t.year - 1900 : 0);
  p[1] = static_cast<uint8_t>(t.month);
  p[2] = static_cast<uint8_t>(t.day);
  p[3] = static_cast<uint8_t>(t.hour);
  p[4] = static_cast<uint8_t>(t.minute);
  p[5] = static_cast<uint8_t>(t.second);
  p[6] = static_cast<uint8_t>(b.gmtOffset);
}

}  // namespace

void WriteFolderSelfRecord(const TImageBuilder& b, uint8_t* p, uint32_t extent, uint32_t size,
                           uint8_t name, const TDirEntry& folder) {
  p[0] = 34;
  PutBoth32(p + 2, extent);
  PutBoth32(p + 10, size);
  // The folder's own time; the root has none of its own and takes the
  // volume's, so no record carries the zero date readers show as 1900.
  WriteDate(b, folder.entry ? folder.entry->recordingTime : b.volumeTime, p + 18);
  p[25] = 2;
  PutBoth16(p + 28, 1);
  p[32] = 1;
  p[33] = name;
}

void WriteDirectory(const TImageBuilder& b, const TDirEntry& d, bool joliet, uint8_t* out,
                    TContinuationArea* continuations) {
  TRecordTarget target{out};
  auto extentOf = [&](const TDirEntry& x) { return joliet ? JolietExtent(b, x) : PrimaryExtent(b, x); };
  auto sizeOf = [&](const TDirEntry& x) { return joliet ? x.jolietSize : x.primarySize; };
  TContinuationArea noArea;
  const bool rockRidge = !joliet && b.rockRidge;
  TContinuationArea& area = continuations != nullptr ? *continuations : noArea;
  // The parent in this tree: a folder moved to the relocation folder has it
  // as its primary parent.
  const TDirEntry& parent = joliet ? *d.parent : *IsoParent(d);
  // "." and "..", with their Rock Ridge fields after the 34 bytes.
  auto selfRecord = [&](const TDirEntry& x, uint8_t name, TRecordRole role) {
    uint8_t field[256] = {};
    const uint32_t su = rockRidge ? RockRidgeField(b, d, nullptr, role, 34, area, field) : 0;
    uint8_t* p = target.Place(34 + su);
    WriteFolderSelfRecord(b, p, extentOf(x), sizeOf(x), name, x);
    p[0] = static_cast<uint8_t>(34 + su);
    std::memcpy(p + 34, field, su);
  };
  selfRecord(d, 0, TRecordRole::kSelf);
  selfRecord(parent, 1, TRecordRole::kParent);

  std::vector<const TFileEntry*> listing;
  if (joliet) {
    for (const TFileEntry* e : d.entries) {
      if (!e->rockRidgeOnly) listing.push_back(e);
    }
  } else {
    listing = PrimaryListing(b, d);
  }
  for (const TFileEntry* e : listing) {
    std::string name8;
    std::u16string_view name16;
    uint32_t n;
    if (joliet) {
      name16 = JolietName(*e);
      n = static_cast<uint32_t>(name16.size() * 2);
    } else {
      name8 = PrimaryRecordName(b, d, *e);
      n = static_cast<uint32_t>(name8.size());
    }
    const uint32_t base = joliet ? 34 + n : 33 + n + ((n % 2 == 0) ? 1 : 0);
    // A folder moved to the relocation folder leaves an empty file in its
    // place, which Rock Ridge readers follow to the folder.
    const bool placeholder = !joliet && IsRelocatedPlaceholder(d, *e);
    const bool folder = e->IsFolder() && !placeholder;
    uint8_t flags = folder ? 2 : 0;
    if ((e->attributes & ~platform::kAttrHidden) == 0) flags |= 1;

    // Files beyond one extent's reach are written as several records of the
    // same name, all but the last flagged "more extents follow".
    const uint32_t extents = ExtentCount(*e);
    uint64_t remaining = e->size;
    uint32_t extent = placeholder ? 0 : folder ? extentOf(*e->directory) : FileExtent(b, *e);
    for (uint32_t part = 0; part < extents; ++part) {
      uint8_t field[256] = {};
      const uint32_t su = rockRidge ? RockRidgeField(b, d, e, TRecordRole::kEntry, base, area, field) : 0;
      const uint32_t length = base + su;
      uint8_t* p = target.Place(length);
      p[0] = static_cast<uint8_t>(length);
      std::memcpy(p + base, field, su);
      uint32_t dataLength;
      if (placeholder) {
        dataLength = 0;
      } else if (folder) {
        dataLength = sizeOf(*e->directory);
      } else {
        dataLength = static_cast<uint32_t>(remaining > kMaxExtentBytes ? kMaxExtentBytes : remaining);
      }
      PutBoth32(p + 2, extent);
      PutBoth32(p + 10, dataLength);
      WriteDate(b, e->recordingTime, p + 18);
      p[25] = flags | (part + 1 < extents ? 0x80 : 0);
      PutBoth16(p + 28, 1);
      p[32] = static_cast<uint8_t>(n);
      if (joliet) {
        for (size_t k = 0; k < name16.size(); ++k) PutBe16(p + 33 + 2 * k, name16[k]);
      } else {
        std::memcpy(p + 33, name8.data(), n);
      }
      if (!folder) {
        remaining -= dataLength;
        extent += dataLength / kSector;
      }
    }
  }
}

bool BuildHeader(TImageBuilder& b) {
  if (!b.layoutValid) return false;
  const TLayout& L = b.layout;
  const bool boot = !b.bootImagePath.empty();
  // A layout made before the boot image or the bridge was switched on has
  // no room for them.
  if ((boot && L.bootImageSector == 0) || (b.udfBridge && b.udf.entryAreaStart < udf::kFixedEnd)) {
    return false;
  }
  // The header ends where the boot image, the UDF file entries or the file
  // data begin; the cache thread streams those.
  if (!b.header.assign(static_cast<size_t>(HeaderSectors(b)) * kSector)) return false;
  uint8_t* h = b.header.data();
  uint32_t sector = 16;
  WriteVolumeDescriptor(b, TDescriptorKind::kPrimary, h + sector++ * kSector);
  if (boot) boot::WriteBootRecord(b, h + sector++ * kSector);
  if (b.iso1999) WriteVolumeDescriptor(b, TDescriptorKind::kEnhanced, h + sector++ * kSector);
  if (b.joliet) WriteVolumeDescriptor(b, TDescriptorKind::kJoliet, h + sector++ * kSector);
  WriteTerminator(h + sector * kSector);
  if (b.udfBridge) udf::UDFWriteHeader(b, h);

  WritePathTable(b, false, false, h + static_cast<size_t>(L.primaryPathTableL) * kSector);
  WritePathTable(b, false, true, h + static_cast<size_t>(L.primaryPathTableM) * kSector);
  if (b.joliet) {
    WritePathTable(b, true, false, h + static_cast<size_t>(L.jolietPathTableL) * kSector);
    WritePathTable(b, true, true, h + static_cast<size_t>(L.jolietPathTableM) * kSector);
  }
  for (const TDirEntry* d : PrimaryDirectoryOrder(b)) {
    const uint32_t at = L.primaryDirStart + d->primarySector;
    const uint32_t after = at + d->primarySize / kSector;
    TContinuationArea continuations(after, h + static_cast<size_t>(after) * kSector);
    WriteDirectory(b, *d, false, h + static_cast<size_t>(at) * kSector, &continuations);
  }
  if (b.joliet) {
    for (const TDirEntry* d : b.dirsA) {
      WriteDirectory(b, *d, true, h + static_cast<size_t>(L.jolietDirStart + d->jolietSector) * kSector);
    }
  }
  if (boot) boot::WriteBootCatalog(b, h + static_cast<size_t>(L.bootCatalogSector) * kSector);
  b.headerFill = b.header.size();
  return true;
}

}  // namespace qmk::engine::iso
