// The UDF file entry area: numbering the file entries and directory data
// depth first, and generating them sector by sector.
#include <algorithm>
#include <cstring>

#include "engine/udf/udf_bridge.h"
#include "engine/udf/udf_names.h"
#include "engine/udf/udf_primitives.h"

namespace qmk::engine::udf {

namespace {

// Rounds bytes up to whole sectors; 0 bytes gives 0.
uint32_t SectorsOf(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kSector - 1) / kSector);
}

// Common part of a file entry; allocation descriptors are added by the caller.
void WriteEntryHead(const TImageBuilder& b, uint8_t* d, uint8_t fileType, uint16_t linkCount,
                    uint64_t length, uint64_t uniqueId) {
  // The whole sector is zeroed first, so unset fields and unused descriptor room read as zero.
  std::memset(d, 0, kSector);
  // ICB tag: strategy 4, one entry, short allocation descriptors.
  Put16(d + 20, 4);
  Put16(d + 24, 1);
  d[27] = fileType;
  Put32(d + 36, 0xFFFFFFFFu);
  Put32(d + 40, 0xFFFFFFFFu);
  Put32(d + 44, 0x14A5);  // read and execute for owner, group and others
  Put16(d + 48, linkCount);
  Put64(d + 56, length);
  // The recorded block count is the length rounded up to whole sectors.
  Put64(d + 64, (length + kSector - 1) / kSector);
  std::memcpy(d + 72, b.udf.timestamp, 12);
  std::memcpy(d + 84, b.udf.timestamp, 12);
  std::memcpy(d + 96, b.udf.timestamp, 12);
  Put32(d + 108, 1);
  PutImplementationId(d + 128);
  Put64(d + 160, uniqueId);
  Put32(d + 168, 0);
  Put32(d + 172, kAdRoom);
}

void WriteFolderEntry(const TImageBuilder& b, const TDirEntry& dir, uint64_t uniqueId, uint8_t* d) {
  WriteEntryHead(b, d, kFileTypeFolder, static_cast<uint16_t>(dir.udfLinkCount),
                 dir.udfDirectoryBytes, uniqueId);
  PutShortAd(d + 176, dir.udfDirectoryBytes, Lbn(b, dir.udfDataSector));
  FinishTag(d, kTagFileEntry, kSector - 16, Lbn(b, dir.udfFileEntrySector));
}

// A zero-length file gets no allocation descriptor.
void WriteFileEntry(const TImageBuilder& b, const TFileEntry& e, uint64_t uniqueId, uint8_t* d) {
  WriteEntryHead(b, d, kFileTypeFile, 1, e.size, uniqueId);
  if (e.size > 0) {
    uint32_t position = FileDataLbn(b, e);
    // A short descriptor's length has 30 bits: larger files take several
    // descriptors, all but the last a whole number of sectors long.
    uint64_t left = e.size;
    for (uint32_t offset = 176; left > 0 && offset + 8 <= 176 + kAdRoom; offset += 8) {
      uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, kMaxAdBytes));
      PutShortAd(d + offset, piece, position);
      left -= piece;
      // Exact, because every piece except the last is kMaxAdBytes, a whole number of sectors. A
      // file of kMaxAdBytes + 100 bytes gets two descriptors, the second of 100 bytes starting
      // kMaxAdBytes / kSector blocks later.
      position += piece / kSector;
    }
  }
  FinishTag(d, kTagFileEntry, kSector - 16, Lbn(b, e.udfEntrySector));
}

// One file identifier descriptor at `d` (zeroed); returns its size.
uint32_t WriteIdentifier(uint8_t* d, uint8_t characteristics, const std::string& identifier,
                         uint32_t targetLbn, uint32_t location) {
  const uint32_t length = static_cast<uint32_t>(identifier.size());
  const uint32_t size = IdentifierDescriptorSize(length);
  Put16(d + 16, 1);
  d[18] = characteristics;
  d[19] = static_cast<uint8_t>(length);
  PutLongAd(d + 20, kSector, targetLbn, 0);
  Put16(d + 36, 0);
  std::memcpy(d + 38, identifier.data(), length);
  FinishTag(d, kTagFileIdentifier, static_cast<uint16_t>(size - 16), location);
  return size;
}

}  // namespace

uint32_t FileEntryLbn(const TImageBuilder& b, const TFileEntry& e) {
  // A folder's entry sector is kept on its TDirEntry, and a file's entry sector on the TFileEntry.
  return Lbn(b, e.IsFolder() ? e.directory->udfFileEntrySector : e.udfEntrySector);
}

uint32_t FileDataLbn(const TImageBuilder& b, const TFileEntry& e) {
  // An imported file's startSector is absolute, so it is made relative to the partition; a new
  // file's startSector counts from the session's file data start.
  return e.imported ? e.startSector - b.udf.partitionStart : Lbn(b, b.udf.fileDataStart + e.startSector);
}

bool InUdfTree(const TImageBuilder& b, const TFileEntry& e) {
  // A link only Rock Ridge can hold, or the Rock Ridge relocation folder.
  if (e.rockRidgeOnly) return false;
  // An imported file with no data needs no data address, so it stays in the tree wherever it lies.
  return e.IsFolder() || !e.imported || e.size == 0 || e.startSector >= b.udf.partitionStart;
}

// Resets the area and counters and then walks the tree. The root's unique ID is 0 and the others
// count from 16, and folderCount starts at 1 for the root. Each folder takes one entry sector
// followed at once by its data sectors, and each file takes one entry sector. A subfolder's whole
// subtree is placed before its later siblings.
uint32_t UDFAssignEntries(TImageBuilder& b, uint32_t start) {
  TUdfState& u = b.udf;
  PrepareUdfNames(b);
  u.entryAreaStart = start;
  u.area.clear();
  u.folderCount = 1;
  u.fileCount = 0;
  u.uniqueIdCounter = 16;
  auto next = [&]() { return start + static_cast<uint32_t>(u.area.size()); };

  auto enter = [&](TDirEntry* d) {
    uint64_t bytes = IdentifierDescriptorSize(0);
    // Links are 1 plus one per subfolder in the UDF tree; files add none.
    uint32_t links = 1;
    for (const TFileEntry* e : d->entries) {
      if (!InUdfTree(b, *e)) continue;
      bytes += IdentifierDescriptorSize(static_cast<uint32_t>(IdentifierOf(*e).size()));
      if (e->IsFolder()) {
        ++links;
        ++u.folderCount;
      } else {
        ++u.fileCount;
      }
    }
    d->udfDirectoryBytes = static_cast<uint32_t>(bytes);
    d->udfLinkCount = links;
    // Reset here, so running the assignment again walks each list from its start.
    d->udfWalkPosition = 0;
    d->udfFileEntrySector = next();
    TUdfAreaItem entry;
    entry.kind = TUdfAreaItem::Kind::kFolderEntry;
    entry.folder = d;
    entry.uniqueId = d == b.root ? 0 : u.uniqueIdCounter++;
    u.area.push_back(entry);
    d->udfDataSector = next();
    const uint32_t dataSectors = SectorsOf(bytes);
    for (uint32_t i = 0; i < dataSectors; ++i) {
      TUdfAreaItem data;
      data.kind = TUdfAreaItem::Kind::kFolderData;
      data.folder = d;
      data.dataIndex = i;
      u.area.push_back(data);
    }
  };

  // Depth first without recursion: the stack holds the folders being walked,
  // each with its position in its list.
  std::vector<TDirEntry*> stack;
  enter(b.root);
  stack.push_back(b.root);
  while (!stack.empty()) {
    TDirEntry* d = stack.back();
    if (d->udfWalkPosition >= d->entries.size()) {
      stack.pop_back();
      continue;
    }
    TFileEntry* e = d->entries[d->udfWalkPosition++];
    if (!InUdfTree(b, *e)) continue;
    if (e->IsFolder()) {
      enter(e->directory);
      stack.push_back(e->directory);
    } else {
      e->udfEntrySector = next();
      TUdfAreaItem item;
      item.kind = TUdfAreaItem::Kind::kFileEntry;
      item.file = e;
      item.uniqueId = u.uniqueIdCounter++;
      u.area.push_back(item);
    }
  }
  u.entrySectors = static_cast<uint32_t>(u.area.size());
  return u.entrySectors;
}

// An identifier may cross a sector boundary; its tag records the block in which it starts.
void BuildDirectoryData(const TImageBuilder& b, const TDirEntry& d, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(SectorsOf(d.udfDirectoryBytes)) * kSector, 0);
  uint32_t pos = 0;
  auto location = [&]() { return Lbn(b, d.udfDataSector + pos / kSector); };
  // The parent entry; the root's parent is the root.
  pos +=
      WriteIdentifier(out.data() + pos, 0x0A, {}, Lbn(b, d.parent->udfFileEntrySector), location());
  for (const TFileEntry* e : d.entries) {
    if (!InUdfTree(b, *e)) continue;
    pos += WriteIdentifier(out.data() + pos, e->IsFolder() ? 2 : 0, IdentifierOf(*e),
                           FileEntryLbn(b, *e), location());
  }
}

void TUdfEntryWriter::Generate(uint32_t first, uint32_t count, uint8_t* out) {
  const auto& area = b_.udf.area;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* s = out + static_cast<size_t>(i) * kSector;
    // Sectors past the end of the area are written as zeros.
    if (first + i >= area.size()) {
      std::memset(s, 0, kSector);
      continue;
    }
    const TUdfAreaItem& item = area[first + i];
    switch (item.kind) {
      case TUdfAreaItem::Kind::kFolderEntry:
        WriteFolderEntry(b_, *item.folder, item.uniqueId, s);
        break;
      case TUdfAreaItem::Kind::kFileEntry:
        WriteFileEntry(b_, *item.file, item.uniqueId, s);
        break;
      case TUdfAreaItem::Kind::kFolderData:
        // A folder's data sectors are contiguous, so reading them in order builds the directory
        // data once and copies each sector out of the cache.
        if (cachedFolder_ != item.folder) {
          BuildDirectoryData(b_, *item.folder, cachedData_);
          cachedFolder_ = item.folder;
        }
        std::memcpy(s, cachedData_.data() + static_cast<size_t>(item.dataIndex) * kSector, kSector);
        break;
    }
  }
}

void UDFGenerateEntries(const TImageBuilder& b, uint32_t first, uint32_t count, uint8_t* out) {
  // A fresh writer per call, so nothing is cached between calls.
  TUdfEntryWriter(b).Generate(first, count, out);
}

}  // namespace qmk::engine::udf
