#include "engine/import/session_import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "engine/iso/iso_bytes.h"
#include "engine/iso/rock_ridge.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

constexpr uint32_t kSectorBytes = 2048;
// A record's System Use entries and the continuation areas they chain to are
// read up to these bounds: a hostile disc cannot make one record cost more.
constexpr uint32_t kMaxContinuations = 16;
constexpr uint32_t kMaxSystemUseBytes = 16u << 10;

// What the Rock Ridge entries of one record say.
struct TRockRidgeRecord {
  bool hasName = false;
  std::string name;
  bool hasAttributes = false;
  TPosixInfo info;
  bool isLink = false;
  std::string linkTarget;
  bool relocated = false;   // RE: a folder reached through its CL placeholder
  bool hasChild = false;    // CL: the placeholder of a relocated folder
  uint32_t childExtent = 0;
};

// A 7-byte recording time (years since 1900, then month to second) as Unix
// seconds, its zone byte not used.
int64_t UtcSeconds(const uint8_t* d) {
  struct tm t {};
  t.tm_year = d[0];
  t.tm_mon = d[1] > 0 ? d[1] - 1 : 0;
  t.tm_mday = d[2] > 0 ? d[2] : 1;
  t.tm_hour = d[3];
  t.tm_min = d[4];
  t.tm_sec = d[5];
  return static_cast<int64_t>(timegm(&t));
}

// A 7-byte time with its zone in quarter hours.
int64_t ShortTime(const uint8_t* d) { return UtcSeconds(d) - int64_t{static_cast<int8_t>(d[6])} * 900; }

// A 17-byte time ("YYYYMMDDHHMMSScc" and the zone in quarter hours).
int64_t LongTime(const uint8_t* d) {
  auto num = [d](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (d[at + i] >= '0' && d[at + i] <= '9' ? d[at + i] - '0' : 0);
    return v;
  };
  struct tm t {};
  t.tm_year = num(0, 4) - 1900;
  t.tm_mon = std::max(num(4, 2), 1) - 1;
  t.tm_mday = std::max(num(6, 2), 1);
  t.tm_hour = num(8, 2);
  t.tm_min = num(10, 2);
  t.tm_sec = num(12, 2);
  return static_cast<int64_t>(timegm(&t)) - int64_t{static_cast<int8_t>(d[16])} * 900;
}

// Whether the root's "." record (the first record of `sector`) starts its
// System Use field with an SP entry; its skip length then applies to every
// other record.
bool FindSuspIndicator(const uint8_t* sector, uint8_t& skip) {
  const uint8_t length = sector[0];
  if (length < 34 || sector[32] != 1 || sector[33] != 0) return false;
  const uint32_t su = 34;
  if (su + 7 > length) return false;
  const uint8_t* sp = sector + su;
  if (sp[0] != 'S' || sp[1] != 'P' || sp[2] < 7 || sp[4] != 0xBE || sp[5] != 0xEF) return false;
  skip = sp[6];
  return true;
}

// The record's date is taken as UTC; its zone byte is not used.
int64_t RecordTime(const uint8_t* d) { return platform::UnixToFileTime(UtcSeconds(d)); }

class TImporter {
 public:
  TImporter(TImageBuilder& b, const TSectorReader& reader, bool joliet, const TImportLimits& limits,
            TImportResult& result)
      : b_(b), reader_(reader), joliet_(joliet), limits_(limits), result_(result) {}

  // Reads the primary tree's Rock Ridge entries, each System Use field
  // starting `skip` bytes in.
  void UseRockRidge(uint8_t skip) {
    rockRidge_ = true;
    suspSkip_ = skip;
  }

  void ReadDirectory(uint32_t extent, uint32_t size, TDirEntry* folder, uint32_t depth) {
    // A directory reached twice (a loop on a damaged or hostile disc) is read once.
    if (!visited_.insert(extent).second || depth > limits_.maxDepth) return;
    if (size > limits_.maxDirectoryBytes) size = limits_.maxDirectoryBytes;
    uint32_t sectors = (size + kSectorBytes - 1) / kSectorBytes;
    if (sectors == 0) sectors = 1;
    std::vector<uint8_t> sector(kSectorBytes);
    // A file split over several records arrives as consecutive records of one name.
    TPending pending;
    for (uint32_t s = 0; s < sectors; ++s) {
      if (!reader_(extent + s, 1, sector.data())) {
        Drop("an unreadable directory sector " + std::to_string(extent + s), folder);
        continue;
      }
      uint32_t pos = 0;
      if (s == 0) {
        for (int skip = 0; skip < 2 && pos < kSectorBytes && sector[pos] != 0; ++skip) pos += sector[pos];
      }
      while (pos + 33 < kSectorBytes) {
        const uint8_t* r = sector.data() + pos;
        uint8_t length = r[0];
        if (length == 0) break;
        if (length < 34 || pos + length > kSectorBytes || 33u + r[32] > length) {
          Drop("a damaged directory record in sector " + std::to_string(extent + s), folder);
          break;
        }
        HandleRecord(r, folder, depth, pending);
        pos += length;
      }
    }
    Flush(pending, folder);
  }

 private:
  struct TPending {
    bool active = false;
    std::u16string name;
    uint32_t extent = 0;
    uint64_t size = 0;
    uint32_t nextExtent = 0;
    bool broken = false;
    int64_t time = 0;
    TRockRidgeRecord rr;
  };

  // The entries of one System Use area (a record's field or a continuation area).
  void ParseEntries(const uint8_t* p, uint32_t length, TRockRidgeRecord& rr, bool& linkContinues,
                    std::vector<std::array<uint32_t, 3>>& continuations) {
    uint32_t pos = 0;
    while (pos + 4 <= length) {
      const uint8_t* e = p + pos;
      const uint32_t len = e[2];
      if (len < 4 || pos + len > length) return;
      const char a = static_cast<char>(e[0]), c = static_cast<char>(e[1]);
      if (a == 'S' && c == 'T') return;
      if (a == 'N' && c == 'M' && len >= 5) {
        // Flags: 1 continues in the next NM, 2 and 4 name "." and "..".
        if (!(e[4] & 0x06)) {
          rr.hasName = true;
          rr.name.append(reinterpret_cast<const char*>(e + 5), len - 5);
          if (rr.name.size() > 1024) rr.name.resize(1024);
        }
      } else if (a == 'P' && c == 'X' && len >= 36) {
        rr.hasAttributes = true;
        rr.info.mode = iso::GetLe32(e + 4);
        rr.info.links = iso::GetLe32(e + 12);
        rr.info.uid = iso::GetLe32(e + 20);
        rr.info.gid = iso::GetLe32(e + 28);
      } else if (a == 'T' && c == 'F' && len >= 5) {
        const uint8_t flags = e[4];
        const uint32_t size = (flags & 0x80) ? 17 : 7;
        uint32_t at = 5;
        // Creation, modification, access, attributes change, in that order.
        for (uint8_t bit = 0; bit < 4; ++bit) {
          if (!(flags & (1u << bit))) continue;
          if (at + size > len) break;
          const int64_t t = size == 17 ? LongTime(e + at) : ShortTime(e + at);
          if (bit == 1) rr.info.modifyTime = t;
          if (bit == 2) rr.info.accessTime = t;
          if (bit == 3) rr.info.changeTime = t;
          at += size;
        }
      } else if (a == 'S' && c == 'L' && len >= 5) {
        rr.isLink = true;
        uint32_t at = 5;
        while (at + 2 <= len && at + 2u + e[at + 1] <= len) {
          const uint8_t flags = e[at];
          const uint8_t n = e[at + 1];
          std::string part;
          if (flags & 0x02) part = ".";
          else if (flags & 0x04) part = "..";
          else if (flags & 0x08) part = "/";
          else part.assign(reinterpret_cast<const char*>(e + at + 2), n);
          std::string& t = rr.linkTarget;
          if (!t.empty() && !linkContinues && t.back() != '/' && part != "/") t += '/';
          if (t.size() + part.size() <= 4096) t += part;
          linkContinues = (flags & 0x01) != 0;
          at += 2u + n;
        }
      } else if (a == 'C' && c == 'E' && len >= 28) {
        continuations.push_back({iso::GetLe32(e + 4), iso::GetLe32(e + 12), iso::GetLe32(e + 20)});
      } else if (a == 'R' && c == 'E') {
        rr.relocated = true;
      } else if (a == 'C' && c == 'L' && len >= 12) {
        rr.hasChild = true;
        rr.childExtent = iso::GetLe32(e + 4);
      }
      pos += len;
    }
  }

  // The Rock Ridge entries of record `r` and the continuation areas it chains to.
  TRockRidgeRecord ReadRockRidge(const uint8_t* r) {
    TRockRidgeRecord rr;
    const uint32_t nameLength = r[32];
    const uint32_t start = 33 + nameLength + ((nameLength & 1) ? 0 : 1) + suspSkip_;
    bool linkContinues = false;
    std::vector<std::array<uint32_t, 3>> continuations;
    if (start < r[0]) ParseEntries(r + start, r[0] - start, rr, linkContinues, continuations);
    std::vector<uint8_t> sector(kSectorBytes);
    uint32_t read = 0, bytes = 0;
    for (size_t i = 0; i < continuations.size() && read < kMaxContinuations; ++i, ++read) {
      const auto [block, offset, length] = continuations[i];
      if (offset >= kSectorBytes || length > kSectorBytes - offset || block >= limits_.endSector) break;
      bytes += length;
      if (bytes > kMaxSystemUseBytes || !reader_(block, 1, sector.data())) break;
      ParseEntries(sector.data() + offset, length, rr, linkContinues, continuations);
    }
    return rr;
  }

  // The data length a directory's own "." record gives (0 when unreadable)
  // and, with Rock Ridge, what its entries say of the folder; with `relocated`,
  // whether a record of the directory's first sector is a relocated folder.
  uint32_t ReadSelf(uint32_t extent, TRockRidgeRecord* self, bool* relocated = nullptr) {
    if (extent >= limits_.endSector) return 0;
    std::vector<uint8_t> sector(kSectorBytes);
    if (!reader_(extent, 1, sector.data())) return 0;
    if (sector[0] < 34 || sector[32] != 1 || sector[33] != 0) return 0;
    if (self != nullptr && rockRidge_) *self = ReadRockRidge(sector.data());
    for (uint32_t pos = 0; relocated != nullptr && !*relocated && pos + 34 <= kSectorBytes;) {
      const uint8_t* r = sector.data() + pos;
      if (r[0] < 34 || pos + r[0] > kSectorBytes || 33u + r[32] > r[0]) break;
      if (pos != 0) *relocated = ReadRockRidge(r).relocated;
      pos += r[0];
    }
    return iso::GetLe32(sector.data() + 10);
  }

  // The entry's name from its NM entries, made safe for the tree; empty
  // when it has none. The bytes stay as they are for the Rock Ridge tree.
  static std::string SafeRockRidgeName(std::string name) {
    for (char& ch : name) {
      if (ch == '/' || ch == '\0') ch = '_';
    }
    if (name.size() > iso::kMaxRockRidgeName) name.resize(iso::kMaxRockRidgeName);
    if (name == "." || name == "..") name.clear();
    return name;
  }

  // A Rock Ridge name longer than the tree's names may be, cut with its
  // extension kept; the Rock Ridge tree keeps the whole name.
  static std::u16string TreeName(std::u16string name) {
    if (name.size() <= kMaxLongName) return name;
    const size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos || dot == 0 ? u"" : name.substr(dot);
    if (ext.size() >= kMaxLongName / 2) ext.clear();
    return name.substr(0, kMaxLongName - ext.size()) + ext;
  }

  // Hands the Rock Ridge attributes, name bytes and link target to `e`.
  void ApplyRockRidge(TFileEntry& e, const TRockRidgeRecord& rr) {
    if (!rr.hasAttributes && !rr.isLink && !rr.hasName) return;
    TPosixInfo info = rr.info;
    if (!rr.hasAttributes) {
      info.mode = (e.directory != nullptr ? 0040555 : 0100444);
      info.links = 1;
    }
    std::string name = rr.hasName ? SafeRockRidgeName(rr.name) : std::string();
    // Only bytes that are not the long name in UTF-8 are kept apart.
    if (!name.empty() && platform::Utf16ToUtf8(std::u16string(e.longName)) == name) name.clear();
    SetSourceInfo(b_, e, info, name, rr.isLink ? rr.linkTarget : std::string());
  }

  std::u16string Name(const uint8_t* r) const {
    const uint8_t* name = r + 33;
    uint8_t n = r[32];
    std::u16string out;
    if (joliet_) {
      for (uint8_t i = 0; i + 1 < n; i += 2) out += static_cast<char16_t>(name[i] << 8 | name[i + 1]);
    } else {
      out = platform::Cp1252ToUtf16(std::string(reinterpret_cast<const char*>(name), n));
    }
    return CleanImportedName(std::move(out));
  }

  void HandleRecord(const uint8_t* r, TDirEntry* folder, uint32_t depth, TPending& pending) {
    if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) return;  // "." and ".." in later sectors
    const uint32_t extent = iso::GetLe32(r + 2);
    const uint32_t dataLength = iso::GetLe32(r + 10);
    const uint8_t flags = r[25];
    std::u16string name = Name(r);
    TRockRidgeRecord rr;
    if (rockRidge_) {
      rr = ReadRockRidge(r);
      // A relocated folder is read where its placeholder stands.
      if (rr.relocated) return;
      const std::string own = rr.hasName ? SafeRockRidgeName(rr.name) : std::string();
      if (!own.empty()) name = TreeName(CleanImportedName(platform::Utf8ToUtf16(own), false));
      // A relocation folder (ours, or the one other programs name
      // "rr_moved") is rebuilt by the next layout as needed.
      if (depth == 0 && (flags & 0x02) && (own == iso::kRelocationRockRidgeName || own == "rr_moved")) {
        bool relocated = false;
        ReadSelf(extent, nullptr, &relocated);
        if (relocated) return;
      }
    }
    if (name.empty()) return;
    // Data beyond the recorded disc cannot be this session's: the record is
    // damaged or hostile, and copying it would hand readers garbage.
    const uint64_t sectors = (uint64_t{dataLength} + kSectorBytes - 1) / kSectorBytes;
    if (uint64_t{extent} + sectors > limits_.endSector) {
      Drop(platform::Utf16ToUtf8(name) + " points beyond the disc (sector " +
               std::to_string(extent) + ")",
           folder);
      // The folder's path ends with a separator.
      result_.beyondWritten.push_back(platform::Utf16ToUtf8(FolderPath(b_, folder) + name));
      return;
    }
    if ((flags & 0x02) || rr.hasChild) {
      Flush(pending, folder);
      TFindData data;
      data.attributes = platform::kAttrDirectory;
      data.lastWriteTime = rr.hasAttributes && rr.info.modifyTime != 0 ? platform::UnixToFileTime(rr.info.modifyTime)
                                                                        : RecordTime(r + 18);
      data.longName = name;
      TDirEntry* sub = AddFolderEntry(b_, folder, data);
      if (sub == nullptr) return;
      ++result_.folders;
      if (rr.hasChild) {
        // The placeholder of a folder moved to the relocation folder: the
        // folder's own record lies there, its length and attributes in its
        // "." record.
        TRockRidgeRecord self;
        const uint32_t length = ReadSelf(rr.childExtent, &self);
        if (self.hasAttributes) {
          rr.hasAttributes = true;
          rr.info = self.info;
        }
        if (sub->entry != nullptr) ApplyRockRidge(*sub->entry, rr);
        ReadDirectory(rr.childExtent, length, sub, depth + 1);
      } else {
        if (sub->entry != nullptr) ApplyRockRidge(*sub->entry, rr);
        ReadDirectory(extent, dataLength, sub, depth + 1);
      }
      return;
    }
    if (pending.active && (pending.name == name || (rockRidge_ && !rr.hasName)) && extent == pending.nextExtent) {
      pending.size += dataLength;
      pending.nextExtent = extent + dataLength / kSectorBytes;
    } else {
      Flush(pending, folder);
      pending = {true, name, extent, dataLength, extent + dataLength / kSectorBytes, false, RecordTime(r + 18), rr};
      if (rr.hasAttributes && rr.info.modifyTime != 0) pending.time = platform::UnixToFileTime(rr.info.modifyTime);
    }
    if (!(flags & 0x80)) Flush(pending, folder);
  }

  void Drop(const std::string& what, const TDirEntry* folder) {
    result_.dropped.push_back("Imported record dropped in " +
                              platform::Utf16ToUtf8(FolderPath(b_, folder)) + ": " + what);
  }

  void Flush(TPending& pending, TDirEntry* folder) {
    if (!pending.active) return;
    TFindData data;
    data.attributes = platform::kAttrNormal;
    data.lastWriteTime = pending.time;
    data.longName = pending.name;
    // A link keeps no data of its own.
    data.SetSize(pending.rr.isLink ? 0 : pending.size);
    const TAddResult added = CreateEntry(b_, folder, data, true, pending.extent, nullptr);
    if (added.Added()) {
      ++result_.files;
      if (rockRidge_) ApplyRockRidge(*added.entry, pending.rr);
    }
    pending = TPending{};
  }

  TImageBuilder& b_;
  const TSectorReader& reader_;
  bool joliet_;
  bool rockRidge_ = false;
  uint8_t suspSkip_ = 0;
  const TImportLimits& limits_;
  TImportResult& result_;
  std::set<uint32_t> visited_;
};

}  // namespace

std::u16string CleanImportedName(std::u16string name, bool cutVersion) {
  size_t semicolon = cutVersion ? name.find(u';') : std::u16string::npos;
  if (semicolon != std::u16string::npos) name.resize(semicolon);
  for (auto& ch : name) {
    if (ch == u'/' || ch == u'\\' || ch < 0x20 || ch == 0x7F) ch = u'_';
  }
  if (name == u"." || name == u"..") name.clear();
  return name;
}

TImportResult ImportTree(TImageBuilder& b, const TSectorReader& reader, uint32_t trackStart, TDirEntry* target,
                         const TImportLimits& limits) {
  TImportResult result;
  std::vector<uint8_t> sector(kSectorBytes);
  std::vector<uint8_t> descriptor;
  // A primary tree with Rock Ridge holds the POSIX names, attributes and
  // links: it is read instead of the Joliet tree.
  uint8_t suspSkip = 0;
  for (uint32_t s = 16; s < 32 && descriptor.empty(); ++s) {
    if (!reader(trackStart + s, 1, sector.data())) continue;
    if (sector[0] == 255 && std::memcmp(sector.data() + 1, "CD001", 5) == 0) break;
    if (sector[0] != 1 || std::memcmp(sector.data() + 1, "CD001", 5) != 0) continue;
    std::vector<uint8_t> primary = sector;
    const uint32_t rootExtent = iso::GetLe32(primary.data() + 156 + 2);
    if (reader(rootExtent, 1, sector.data()) && FindSuspIndicator(sector.data(), suspSkip)) descriptor = primary;
    break;
  }
  result.rockRidge = !descriptor.empty();
  for (uint8_t wanted : {2, 1}) {
    if (!descriptor.empty()) break;
    for (uint32_t s = 16; s < 32 && descriptor.empty(); ++s) {
      if (!reader(trackStart + s, 1, sector.data())) continue;
      if (sector[0] == wanted && std::memcmp(sector.data() + 1, "CD001", 5) == 0) descriptor = sector;
    }
    if (!descriptor.empty()) break;
  }
  if (descriptor.empty()) return result;
  result.descriptorFound = true;
  // Names are UCS-2 only in a Joliet descriptor (its escape sequence says so);
  // an enhanced or primary descriptor holds 8-bit names.
  result.joliet = !result.rockRidge && descriptor[0] == 2 && descriptor[88] == 0x25 && descriptor[89] == 0x2F &&
                  (descriptor[90] == 0x40 || descriptor[90] == 0x43 || descriptor[90] == 0x45);
  const uint8_t* root = descriptor.data() + 156;
  // Nothing of the volume lies past the size its descriptor declares
  // (counted from the session's start, or from LBA 0 on a disc grown in place).
  TImportLimits bounded = limits;
  const uint64_t volumeEnd = uint64_t{trackStart} + iso::GetLe32(descriptor.data() + 80);
  if (volumeEnd < bounded.endSector) bounded.endSector = static_cast<uint32_t>(volumeEnd);
  TImporter importer(b, reader, result.joliet, bounded, result);
  if (result.rockRidge) importer.UseRockRidge(suspSkip);
  // The whole data length is used: directories over 65535 bytes keep all their entries.
  importer.ReadDirectory(iso::GetLe32(root + 2), iso::GetLe32(root + 10), target, 0);
  return result;
}

}  // namespace qmk::engine
