/*
 * Reads the new volume back through its own descriptors and directories and reports each place
 * where it differs from the layout. CheckVolume scans the session's descriptor sectors for the
 * primary, ISO 9660:1999 and Joliet descriptors, then runs a TIsoTreeWalk from the primary root
 * record and, when Joliet was written, from the Joliet one, and finally the UDF walk when a bridge
 * was written. Each walk reads a folder's records, matches them by name against the entries the
 * builder placed in that tree, and descends into the subfolders that match. Problems carry the
 * entry's file-table index from FileTableIndexes, or -1 when no single file is concerned.
 */
#include "engine/verify/volume_check.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/iso/iso_bytes.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/layout.h"
#include "engine/iso/rock_ridge.h"
#include "engine/verify/udf_walk.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

using iso::kSector;

// Sectors 16 to 31 of a session may hold volume descriptors.
constexpr uint32_t kDescriptorSectors = 16;

// One entry as a directory lists it: consecutive records of one name joined
// into a file of several extents.
struct TListed {
  // The name bytes as recorded: UCS-2, high byte first, in the Joliet tree.
  std::string name;
  // The sector of the first record.
  uint32_t extent = 0;
  // The sum of the sizes of all joined records.
  uint64_t size = 0;
  // The folder flag of the first record.
  bool folder = false;
  bool moreExtents = false;  // the last record read says another one follows
  bool apart = false;        // an extent that does not follow the one before
};

// One walk of one tree, the primary one (labelled ISO 9660:1999 when that was written) or the
// Joliet one; the two differ only in extents, sizes, listings and names.
class TIsoTreeWalk {
 public:
  TIsoTreeWalk(const TImageBuilder& b, const TSectorReader& reader, bool joliet,
               std::vector<TVolumeProblem>& problems)
      : b_(b),
        reader_(reader),
        joliet_(joliet),
        label_(joliet ? "Joliet" : PrimaryLabel(b)),
        problems_(problems),
        ids_(FileTableIndexes(b)) {}

  static std::string PrimaryLabel(const TImageBuilder& b) {
    return b.iso1999 ? "ISO 9660:1999" : "ISO 9660";
  }

  // `root` is the 34-byte root record of the tree's volume descriptor.
  void Walk(const uint8_t* root) {
    // The root record's little-endian extent at byte 2 and length at byte 10; with the root
    // elsewhere no folder of this tree is walked.
    const uint32_t extent = iso::GetLe32(root + 2);
    const uint32_t size = iso::GetLe32(root + 10);
    if (extent != ExtentOf(*b_.root) || size != SizeOf(*b_.root)) {
      Report(-1, "The " + label_ + " volume descriptor names its root folder at sector " +
                     std::to_string(extent) + " (" + std::to_string(size) +
                     " bytes); it was written at sector " + std::to_string(ExtentOf(*b_.root)) +
                     " (" + std::to_string(SizeOf(*b_.root)) + " bytes)");
      return;
    }
    CheckFolder(*b_.root);
  }

 private:
  uint32_t ExtentOf(const TDirEntry& d) const {
    return joliet_ ? iso::JolietExtent(b_, d) : iso::PrimaryExtent(b_, d);
  }
  uint32_t SizeOf(const TDirEntry& d) const { return joliet_ ? d.jolietSize : d.primarySize; }

  // The entries a folder lists in this tree: links only Rock Ridge holds
  // stay out of Joliet; the primary tree lists placeholders of the folders
  // moved to the relocation folder, and that folder the moved ones.
  std::vector<const TFileEntry*> ListingOf(const TDirEntry& d) const {
    if (!joliet_) return iso::PrimaryListing(b_, d);
    std::vector<const TFileEntry*> list;
    list.reserve(d.entries.size());
    for (const TFileEntry* e : d.entries) {
      if (!e->rockRidgeOnly) list.push_back(e);
    }
    return list;
  }

  std::string NameOf(const TDirEntry& d, const TFileEntry& e) const {
    if (!joliet_) return iso::PrimaryRecordName(b_, d, e);
    std::string bytes;
    // Each UCS-2 unit becomes two bytes, high first, as the records hold them: 'A' becomes 0x00
    // 0x41.
    for (char16_t ch : iso::JolietName(e)) {
      bytes += static_cast<char>(ch >> 8);
      bytes += static_cast<char>(ch & 0xFF);
    }
    return bytes;
  }

  // An on-disc name as text for the log: UCS-2 in the Joliet tree, 8-bit in the other.
  std::string Readable(const std::string& name) const {
    std::u16string text;
    if (joliet_) {
      // Bytes are taken in pairs; an odd last byte is dropped.
      for (size_t i = 0; i + 1 < name.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<uint8_t>(name[i]) << 8 |
                                      static_cast<uint8_t>(name[i + 1]));
      }
    } else {
      text = platform::Cp1252ToUtf16(name);
    }
    for (auto& ch : text) {
      // Control characters become underscores so the log line stays readable.
      if (ch < 0x20 || ch == 0x7F) ch = u'_';
    }
    return platform::Utf16ToUtf8(text);
  }

  void Report(int32_t fileId, std::string text) { problems_.push_back({fileId, std::move(text)}); }

  // Reads a folder's records; false when a sector cannot be read.
  bool ReadListing(const TDirEntry& d, std::vector<TListed>& listed) {
    const uint32_t extent = ExtentOf(d);
    // The folder is read sector by sector, as many as its size needs.
    const uint32_t sectors = iso::SectorsFor(SizeOf(d));
    // Only a problem needs the folder's path: most folders have none.
    auto where = [&] { return QuotedPath(b_, d) + " of the " + label_ + " tree"; };
    std::vector<uint8_t> sector(kSector);
    for (uint32_t s = 0; s < sectors; ++s) {
      // A folder that cannot be read ends its check; its entries are not reported one by one.
      if (!reader_(extent + s, 1, sector.data())) {
        Report(-1, "The folder " + where() + " cannot be read (sector " + std::to_string(extent + s) +
                       ")");
        return false;
      }
      // Records never cross a sector; a zero length byte starts the padding to its end.
      for (uint32_t pos = 0; pos < kSector && sector[pos] != 0;) {
        const uint8_t* r = sector.data() + pos;
        const uint32_t length = r[0];
        // A record must hold its fixed part and its name: a 10-byte name needs at least 43 bytes.
        // A damaged one ends only this sector, as the next record cannot be found; the next sector
        // is still read.
        if (length < 34 || pos + length > kSector || 33u + r[32] > length) {
          Report(-1, "A damaged directory record in the folder " + where() + " (sector " +
                         std::to_string(extent + s) + ", byte " + std::to_string(pos) + ")");
          break;
        }
        pos += length;
        std::string name(reinterpret_cast<const char*>(r + 33), r[32]);
        if (name.size() == 1 && (name[0] == 0 || name[0] == 1)) continue;  // "." and ".."
        const uint32_t recordExtent = iso::GetLe32(r + 2);
        const uint32_t recordSize = iso::GetLe32(r + 10);
        // A record with the same name as the one before, when that one said more extents follow,
        // extends it instead of being listed again.
        if (!listed.empty() && listed.back().moreExtents && listed.back().name == name) {
          TListed& file = listed.back();
          // Extents must run on: with the first at sector 100 and 4294965248 bytes so far, the
          // next must start at 100 + 2097151 = 2097251.
          const uint64_t expectedAt = file.extent + (file.size / kSector);
          if (recordExtent != expectedAt) file.apart = true;
          file.size += recordSize;
          // The last joined record decides whether another one follows.
          file.moreExtents = (r[25] & 0x80) != 0;
          continue;
        }
        listed.push_back({std::move(name), recordExtent, recordSize, (r[25] & 0x02) != 0,
                          (r[25] & 0x80) != 0, false});
      }
    }
    return true;
  }

  void CheckFolder(const TDirEntry& d) {
    std::vector<TListed> listed;
    if (!ReadListing(d, listed)) return;
    // The entries this tree should list here, keyed by the names as written on disc.
    const std::vector<const TFileEntry*> entries = ListingOf(d);
    std::unordered_map<std::string, const TFileEntry*> expected;
    expected.reserve(entries.size() * 2);
    for (const TFileEntry* e : entries) expected.emplace(NameOf(d, *e), e);
    std::unordered_set<const TFileEntry*> seen;
    std::vector<const TDirEntry*> subfolders;
    const std::string tree = " the " + label_ + " tree";
    for (const TListed& item : listed) {
      auto it = expected.find(item.name);
      if (it == expected.end()) {
        Report(-1, "The folder " + QuotedPath(b_, d) + " of" + tree + " lists \"" +
                       Readable(item.name) + "\", which was not written");
        continue;
      }
      const TFileEntry& e = *it->second;
      const int32_t id = ids_.at(&e);
      auto path = [&] { return QuotedPath(b_, d, &e); };
      if (!seen.insert(&e).second) {
        Report(id, path() + " is listed twice in" + tree);
        continue;
      }
      // A folder moved away leaves an empty file in its place.
      const bool placeholder = !joliet_ && iso::IsRelocatedPlaceholder(d, e);
      const bool folder = e.IsFolder() && !placeholder;
      // A placeholder is expected with extent 0 and size 0, a folder with its directory's extent
      // and size in this tree, and a file with its data.
      const uint32_t wantExtent = placeholder ? 0 : folder ? ExtentOf(*e.directory) : iso::FileExtent(b_, e);
      const uint64_t wantSize = placeholder ? 0 : folder ? SizeOf(*e.directory) : e.size;
      // Only the first difference is reported, in the order kind, extent, size, continuity; a
      // folder is descended into only when all of them match.
      if (item.folder != folder) {
        Report(id, path() + (folder ? " is a file in" : " is a folder in") + tree);
      } else if (item.extent != wantExtent) {
        Report(id, path() + " is at sector " + std::to_string(item.extent) + " in" + tree +
                       "; it was written at sector " + std::to_string(wantExtent));
      } else if (item.size != wantSize) {
        Report(id, path() + " has " + std::to_string(item.size) + " bytes in" + tree +
                       "; it was written with " + std::to_string(wantSize));
      } else if (item.apart) {
        Report(id, path() + " has extents in" + tree + " that do not follow each other");
      } else if (folder) {
        subfolders.push_back(e.directory);
      }
    }
    // Entries that no record matched are missing from this tree.
    for (const TFileEntry* e : entries) {
      if (!seen.count(e)) Report(ids_.at(e), QuotedPath(b_, d, e) + " is not found in" + tree);
    }
    // Subfolders are walked after the whole listing, so problems come folder by folder.
    for (const TDirEntry* sub : subfolders) CheckFolder(*sub);
  }

  const TImageBuilder& b_;
  const TSectorReader& reader_;
  bool joliet_;
  std::string label_;
  std::vector<TVolumeProblem>& problems_;
  const std::unordered_map<const TFileEntry*, int32_t> ids_;
};

}  // namespace

// Maps each entry of the file table to its index there, the id that problems carry; a pointer
// listed twice keeps its last index.
std::unordered_map<const TFileEntry*, int32_t> FileTableIndexes(const TImageBuilder& b) {
  std::unordered_map<const TFileEntry*, int32_t> ids;
  ids.reserve(b.files.size());
  for (size_t i = 0; i < b.files.size(); ++i) ids[b.files[i]] = static_cast<int32_t>(i);
  return ids;
}

// The folder's path followed by the entry's long name, or the folder's path alone, in UTF-8
// between double quotes.
std::string QuotedPath(const TImageBuilder& b, const TDirEntry& folder, const TFileEntry* e) {
  return "\"" +
         platform::Utf16ToUtf8(FolderPath(b, &folder) + (e ? std::u16string(e->longName) : std::u16string())) +
         "\"";
}

std::vector<TVolumeProblem> CheckVolume(const TImageBuilder& b, const TSectorReader& reader) {
  std::vector<TVolumeProblem> problems;
  const uint32_t start = b.layout.sessionStart;
  std::vector<uint8_t> sector(kSector), primary, joliet, enhanced;
  // Descriptors are read one sector at a time from session sector 16; an unreadable one ends the
  // check with that problem alone.
  for (uint32_t s = 16; s < 16 + kDescriptorSectors; ++s) {
    if (!reader(start + s, 1, sector.data())) {
      problems.push_back(
          {-1, "The volume descriptors cannot be read (sector " + std::to_string(start + s) + ")"});
      return problems;
    }
    // The set ends at a terminator or at the first sector without the standard identifier at bytes
    // 1 to 5; only the first descriptor of each kind is kept.
    if (std::memcmp(sector.data() + 1, "CD001", 5) != 0 || sector[0] == 255) break;
    if (sector[0] == 1 && primary.empty()) primary = sector;
    // A supplementary descriptor of version 2 is the enhanced one; version 1
    // with a UCS-2 escape sequence is Joliet.
    if (sector[0] == 2 && sector[6] == 2 && enhanced.empty()) enhanced = sector;
    if (sector[0] == 2 && sector[6] == 1 && sector[88] == 0x25 && sector[89] == 0x2F &&
        joliet.empty()) {
      joliet = sector;
    }
  }
  if (primary.empty()) {
    problems.push_back(
        {-1, "The disc has no primary volume descriptor at sector " + std::to_string(start + 16)});
  } else {
    // The root record sits at byte 156 of a descriptor.
    TIsoTreeWalk(b, reader, false, problems).Walk(primary.data() + 156);
  }
  if (b.iso1999) {
    // The enhanced descriptor names the same tree as the primary one.
    if (enhanced.empty()) {
      problems.push_back({-1, "The disc has no ISO 9660:1999 volume descriptor"});
    } else if (primary.empty() ||
               std::memcmp(enhanced.data() + 156 + 2, primary.data() + 156 + 2, 16) != 0) {
      problems.push_back(
          {-1,
           "The ISO 9660:1999 volume descriptor names another root folder than the primary one"});
    }
  }
  if (b.joliet) {
    if (joliet.empty()) {
      problems.push_back({-1, "The disc has no Joliet volume descriptor"});
    } else {
      TIsoTreeWalk(b, reader, true, problems).Walk(joliet.data() + 156);
    }
  }
  // The UDF problems follow those of the ISO 9660 trees.
  if (b.udfBridge) CheckUdfTree(b, reader, problems);
  return problems;
}

}  // namespace qmk::engine
