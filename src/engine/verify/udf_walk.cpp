/*
 * Checks the UDF tree of the session the way a UDF reader finds it, against the layout the builder
 * recorded. TUdfTreeWalk::Walk follows the anchor to the main volume descriptor sequence, takes
 * the partition start and file set block from it, then the root folder's block from the file set,
 * and stops at the first of these that differs from the layout. CheckFolder then reads each
 * folder's file entry and identifiers depth first, matching names against the folder's entries and
 * descending into each folder that matches. File entries and folder data go through one
 * TAreaReader, and every mismatch is appended to the shared problem list with a file-table index
 * or -1.
 */
#include "engine/verify/udf_walk.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/udf/udf_bridge.h"
#include "engine/udf/udf_names.h"
#include "engine/udf/udf_primitives.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

using udf::Get16;
using udf::Get32;
using udf::kSector;

// The low half comes from the first four bytes and the high half from the next four.
uint64_t Get64(const uint8_t* p) {
  return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}

// The file entries and folder data are read in the order they were laid
// out, so reads of 32 sectors serve most of them from one drive command.
class TAreaReader {
 public:
  // `areaEnd` is the absolute sector just past the file entry area; no chunk is read across it.
  TAreaReader(const TSectorReader& reader, uint32_t areaEnd) : reader_(reader), areaEnd_(areaEnd) {}

  bool Read(uint32_t lba, uint8_t* out) {
    // A hit needs first_ <= lba < first_ + count_; count_ starts at 0, so the first call always
    // reads.
    if (lba < first_ || lba >= first_ + count_) {
      // Emptied before the read, so a failed chunk read leaves no stale sectors to serve later.
      count_ = 0;
      // From lba to the area end, between 1 and 32 sectors: with the end at 1000, lba 990 reads 10
      // sectors, lba 900 reads 32, and an lba at or past the end still reads one.
      const uint16_t count =
          static_cast<uint16_t>(std::clamp<int64_t>(int64_t{areaEnd_} - lba, 1, kChunk));
      buffer_.resize(static_cast<size_t>(count) * kSector);
      if (!reader_(lba, count, buffer_.data())) {
        // A bad sector further on must not fail the one asked for.
        return reader_(lba, 1, out);
      }
      first_ = lba;
      count_ = count;
    }
    // On a hit the sector is copied out of the chunk: with first_ 500, lba 503 copies bytes 6144
    // to 8191.
    std::memcpy(out, buffer_.data() + static_cast<size_t>(lba - first_) * kSector, kSector);
    return true;
  }

 private:
  static constexpr uint32_t kChunk = 32;
  const TSectorReader& reader_;
  uint32_t areaEnd_;
  uint32_t first_ = 0, count_ = 0;
  std::vector<uint8_t> buffer_;
};

// One walk per check: the plain reader serves the descriptors, the cached one the file entries and
// folder data, and ids_ tags each problem with its file-table index.
class TUdfTreeWalk {
 public:
  TUdfTreeWalk(const TImageBuilder& b, const TSectorReader& reader,
               std::vector<TVolumeProblem>& problems)
      : b_(b),
        reader_(reader),
        area_(reader, b.layout.sessionStart + b.udf.entryAreaStart + b.udf.entrySectors),
        problems_(problems),
        ids_(FileTableIndexes(b)) {}

  void Walk() {
    const uint32_t start = b_.layout.sessionStart;
    std::vector<uint8_t> s(kSector);
    if (!ReadTagged(start + udf::kFirstAnchorSector, udf::kTagAnchor, s, "anchor")) return;
    // The main sequence extent of the anchor: its sector at byte 20 and its length in bytes at 16,
    // scanned as at most 16 sectors.
    const uint32_t sequenceAt = Get32(s.data() + 20);
    const uint32_t sequenceSectors = std::min<uint32_t>(Get32(s.data() + 16) / kSector, 16);
    uint32_t partitionStart = 0, fileSetLbn = 0;
    bool partition = false, volume = false;
    // Each sector is read on its own; a later partition or logical volume descriptor overwrites
    // the values of an earlier one, and a terminating descriptor ends the scan.
    for (uint32_t i = 0; i < sequenceSectors; ++i) {
      if (!reader_(sequenceAt + i, 1, s.data())) {
        Report(-1, "The UDF volume descriptors cannot be read (sector " +
                       std::to_string(sequenceAt + i) + ")");
        return;
      }
      const uint16_t tag = Get16(s.data());
      if (tag == udf::kTagPartition) {
        partition = true;
        // The partition's starting sector, recorded at byte 188.
        partitionStart = Get32(s.data() + 188);
      } else if (tag == udf::kTagLogicalVolume) {
        volume = true;
        // The file set's block, recorded at byte 252.
        fileSetLbn = Get32(s.data() + 252);
      } else if (tag == udf::kTagTerminating) {
        break;
      }
    }
    if (!partition || !volume) {
      Report(-1, "The UDF volume descriptor sequence at sector " + std::to_string(sequenceAt) +
                     " has no partition or no logical volume");
      return;
    }
    // A reader following another partition start or file set would see another tree, so nothing
    // below is checked then.
    if (partitionStart != b_.udf.partitionStart ||
        fileSetLbn != udf::Lbn(b_, udf::kFileSetSector)) {
      Report(-1, "The UDF partition starts at sector " + std::to_string(partitionStart) +
                     " with its file set at block " + std::to_string(fileSetLbn) +
                     "; they were written at sector " + std::to_string(b_.udf.partitionStart) +
                     " and block " + std::to_string(udf::Lbn(b_, udf::kFileSetSector)));
      return;
    }
    // The file set lies at its block counted from the partition start; its root folder's block is
    // read from byte 404.
    if (!ReadTagged(partitionStart + fileSetLbn, udf::kTagFileSet, s, "file set")) return;
    const uint32_t rootLbn = Get32(s.data() + 404);
    if (rootLbn != udf::Lbn(b_, b_.root->udfFileEntrySector)) {
      Report(-1, "The UDF file set names its root folder at block " + std::to_string(rootLbn) +
                     "; it was written at block " +
                     std::to_string(udf::Lbn(b_, b_.root->udfFileEntrySector)));
      return;
    }
    CheckFolder(*b_.root);
  }

 private:
  void Report(int32_t fileId, std::string text) { problems_.push_back({fileId, std::move(text)}); }

  bool ReadTagged(uint32_t lba, uint16_t tag, std::vector<uint8_t>& s, const char* what) {
    if (!reader_(lba, 1, s.data())) {
      Report(-1, std::string("The UDF ") + what + " cannot be read (sector " + std::to_string(lba) +
                     ")");
      return false;
    }
    if (Get16(s.data()) != tag) {
      Report(-1, std::string("Sector ") + std::to_string(lba) + " holds no UDF " + what);
      return false;
    }
    return true;
  }

  // The file entry of `e` (the folder's own when `folder` has none): its
  // type, length and first extent as laid out. False with a problem otherwise.
  bool EntryMatches(const TDirEntry& folder, const TFileEntry* e, uint64_t& length,
                    uint32_t& dataLbn) {
    // With no entry the folder itself is checked: its file entry comes from the folder, and its
    // problems carry -1 rather than a file index.
    const bool isFolder = e == nullptr || e->IsFolder();
    const uint32_t lbn = e ? udf::FileEntryLbn(b_, *e) : udf::Lbn(b_, folder.udfFileEntrySector);
    // Only a problem needs the path: most entries have none.
    auto path = [&] { return QuotedPath(b_, folder, e); };
    const int32_t id = e ? ids_.at(e) : -1;
    std::vector<uint8_t> s(kSector);
    if (!area_.Read(b_.udf.partitionStart + lbn, s.data())) {
      Report(id, "The UDF file entry of " + path() + " cannot be read (block " + std::to_string(lbn) +
                     ")");
      return false;
    }
    // Byte 27 holds the file type, which must say folder or file as the entry was written.
    const uint8_t type = s[27];
    if (Get16(s.data()) != udf::kTagFileEntry ||
        type != (isFolder ? udf::kFileTypeFolder : udf::kFileTypeFile)) {
      Report(id, "Block " + std::to_string(lbn) + " holds no UDF file entry of " + path());
      return false;
    }
    // The entry's length in bytes sits at 56; the byte counts of its extended attributes and its
    // allocation descriptors sit at 168 and 172.
    length = Get64(s.data() + 56);
    const uint32_t extendedBytes = Get32(s.data() + 168);
    const uint32_t descriptorBytes = Get32(s.data() + 172);
    // A folder's data or a file with data has its first short descriptor here.
    dataLbn = 0;
    if (length > 0) {
      // The descriptors start at 176 plus the extended attributes and must fit in the sector with
      // room for at least one 8-byte short descriptor; with no extended attributes up to 1872
      // bytes pass, and the first block is read at byte 180.
      if (extendedBytes > kSector - 176 || descriptorBytes < 8 ||
          descriptorBytes > kSector - 176 - extendedBytes) {
        Report(id,
               "The UDF file entry of " + path() + " is damaged (block " + std::to_string(lbn) + ")");
        return false;
      }
      dataLbn = Get32(s.data() + 176 + extendedBytes + 4);
    }
    // A folder's expected length and block are those of its listing; an empty file has no
    // descriptor, so 0 is both read and expected.
    const uint64_t wantLength =
        isFolder ? (e ? e->directory : &folder)->udfDirectoryBytes : e->size;
    const uint32_t wantLbn = isFolder ? udf::Lbn(b_, (e ? e->directory : &folder)->udfDataSector)
                                      : (e->size > 0 ? udf::FileDataLbn(b_, *e) : 0);
    // Length is checked before block, and only the first difference is reported.
    if (length != wantLength) {
      Report(id, path() + " has " + std::to_string(length) +
                     " bytes in the UDF tree; it was written with " + std::to_string(wantLength));
      return false;
    }
    if (dataLbn != wantLbn) {
      Report(id, path() + " is at block " + std::to_string(dataLbn) +
                     " in the UDF tree; it was written at block " + std::to_string(wantLbn));
      return false;
    }
    return true;
  }

  void CheckFolder(const TDirEntry& d) {
    uint64_t bytes = 0;
    uint32_t dataLbn = 0;
    if (!EntryMatches(d, nullptr, bytes, dataLbn)) return;
    auto where = [&] { return "the folder " + QuotedPath(b_, d) + " of the UDF tree"; };
    // The listing is read in whole sectors: 3000 bytes take two sectors, and only the first 3000
    // bytes are parsed.
    std::vector<uint8_t> data(static_cast<size_t>((bytes + kSector - 1) / kSector) * kSector);
    for (uint32_t i = 0; i < data.size() / kSector; ++i) {
      if (!area_.Read(b_.udf.partitionStart + dataLbn + i,
                      data.data() + static_cast<size_t>(i) * kSector)) {
        Report(-1, "The data of " + where() + " cannot be read (block " +
                       std::to_string(dataLbn + i) + ")");
        return;
      }
    }
    // Only entries placed in the UDF tree are expected, keyed by their identifier bytes so names
    // compare byte for byte.
    std::unordered_map<std::string, const TFileEntry*> expected;
    for (const TFileEntry* e : d.entries) {
      if (udf::InUdfTree(b_, *e)) expected.emplace(udf::IdentifierOf(*e), e);
    }
    std::unordered_set<const TFileEntry*> seen;
    // A trailing piece shorter than the 38-byte fixed part is not parsed.
    for (uint64_t pos = 0; pos + 38 <= bytes;) {
      const uint8_t* f = data.data() + pos;
      const uint32_t nameLength = f[19];
      const uint32_t useLength = Get16(f + 36);
      // 38 bytes plus implementation use and name, padded to four: no implementation use and a
      // 13-byte name take 52 bytes.
      const uint64_t size = 4 * ((38ull + useLength + nameLength + 3) / 4);
      // With a bad tag or an overrun the next identifier cannot be located, so the scan stops and
      // the entries after it are later reported as not found.
      if (Get16(f) != udf::kTagFileIdentifier || pos + size > bytes) {
        Report(-1, "A damaged file identifier in " + where() + " (byte " + std::to_string(pos) + ")");
        break;
      }
      pos += size;
      if (f[18] & 0x08) continue;  // the parent
      const std::string name(reinterpret_cast<const char*>(f + 38 + useLength), nameLength);
      auto it = expected.find(name);
      if (it == expected.end()) {
        Report(-1, "The UDF tree lists an entry in the folder " + QuotedPath(b_, d) +
                       " that was not written");
        continue;
      }
      const TFileEntry& e = *it->second;
      auto path = [&] { return QuotedPath(b_, d, &e); };
      // A second identifier for the same entry is reported but not checked again.
      if (!seen.insert(&e).second) {
        Report(ids_.at(&e), path() + " is listed twice in the UDF tree");
        continue;
      }
      // The identifier's allocation descriptor starts at byte 20, its block at 24; when the folder
      // flag or block differs, the entry is not followed further.
      const uint32_t entryLbn = Get32(f + 24);
      if (((f[18] & 0x02) != 0) != e.IsFolder() || entryLbn != udf::FileEntryLbn(b_, e)) {
        Report(ids_.at(&e), path() + " has its UDF file entry at block " + std::to_string(entryLbn) +
                                "; it was written at block " +
                                std::to_string(udf::FileEntryLbn(b_, e)));
        continue;
      }
      // Depth first, in the order the entries were laid out.
      if (e.IsFolder()) {
        // The recursion runs during the scan, so its depth is the folder depth; each call holds
        // its own listing, and the shared area cache only affects what is reread.
        CheckFolder(*e.directory);
      } else {
        uint64_t length = 0;
        uint32_t lbn = 0;
        // EntryMatches reports its own problems, so its result and outputs are not needed here.
        EntryMatches(d, &e, length, lbn);
      }
    }
    // Expected entries never matched, including any after a scan that stopped early, are missing
    // from the tree.
    for (const TFileEntry* e : d.entries) {
      if (udf::InUdfTree(b_, *e) && !seen.count(e)) {
        Report(ids_.at(e), QuotedPath(b_, d, e) + " is not found in the UDF tree");
      }
    }
  }

  const TImageBuilder& b_;
  const TSectorReader& reader_;
  TAreaReader area_;
  std::vector<TVolumeProblem>& problems_;
  const std::unordered_map<const TFileEntry*, int32_t> ids_;
};

}  // namespace

// Walks the UDF tree once, adding its problems after those already in the list.
void CheckUdfTree(const TImageBuilder& b, const TSectorReader& reader,
                  std::vector<TVolumeProblem>& problems) {
  TUdfTreeWalk(b, reader, problems).Walk();
}

}  // namespace qmk::engine
