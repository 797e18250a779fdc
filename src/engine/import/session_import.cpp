#include "engine/import/session_import.h"

#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "engine/iso/iso_bytes.h"
#include "platform/text_codec.h"

namespace qmk::engine {

namespace {

constexpr uint32_t kSectorBytes = 2048;

int64_t RecordTime(const uint8_t* d) {
  struct tm t {};
  t.tm_year = d[0];
  t.tm_mon = d[1] > 0 ? d[1] - 1 : 0;
  t.tm_mday = d[2] > 0 ? d[2] : 1;
  t.tm_hour = d[3];
  t.tm_min = d[4];
  t.tm_sec = d[5];
  // The record's date is taken as UTC; its zone byte is not used.
  return platform::UnixToFileTime(static_cast<int64_t>(timegm(&t)));
}

class TImporter {
 public:
  TImporter(TImageBuilder& b, const TSectorReader& reader, bool joliet, const TImportLimits& limits,
            TImportResult& result)
      : b_(b), reader_(reader), joliet_(joliet), limits_(limits), result_(result) {}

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
  };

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
    if (flags & 0x02) {
      Flush(pending, folder);
      TFindData data;
      data.attributes = platform::kAttrDirectory;
      data.lastWriteTime = RecordTime(r + 18);
      data.longName = name;
      TDirEntry* sub = AddFolderEntry(b_, folder, data);
      if (sub == nullptr) return;
      ++result_.folders;
      ReadDirectory(extent, dataLength, sub, depth + 1);
      return;
    }
    if (pending.active && pending.name == name && extent == pending.nextExtent) {
      pending.size += dataLength;
      pending.nextExtent = extent + dataLength / kSectorBytes;
    } else {
      Flush(pending, folder);
      pending = {true, name, extent, dataLength, extent + dataLength / kSectorBytes, false, RecordTime(r + 18)};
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
    data.SetSize(pending.size);
    if (CreateEntry(b_, folder, data, true, pending.extent, nullptr).Added()) ++result_.files;
    pending = TPending{};
  }

  TImageBuilder& b_;
  const TSectorReader& reader_;
  bool joliet_;
  const TImportLimits& limits_;
  TImportResult& result_;
  std::set<uint32_t> visited_;
};

}  // namespace

std::u16string CleanImportedName(std::u16string name) {
  size_t semicolon = name.find(u';');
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
  for (uint8_t wanted : {2, 1}) {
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
  result.joliet = descriptor[0] == 2 && descriptor[88] == 0x25 && descriptor[89] == 0x2F &&
                  (descriptor[90] == 0x40 || descriptor[90] == 0x43 || descriptor[90] == 0x45);
  const uint8_t* root = descriptor.data() + 156;
  // Nothing of the volume lies past the size its descriptor declares
  // (counted from the session's start, or from LBA 0 on a disc grown in place).
  TImportLimits bounded = limits;
  const uint64_t volumeEnd = uint64_t{trackStart} + iso::GetLe32(descriptor.data() + 80);
  if (volumeEnd < bounded.endSector) bounded.endSector = static_cast<uint32_t>(volumeEnd);
  TImporter importer(b, reader, result.joliet, bounded, result);
  // The whole data length is used: directories over 65535 bytes keep all their entries.
  importer.ReadDirectory(iso::GetLe32(root + 2), iso::GetLe32(root + 10), target, 0);
  return result;
}

}  // namespace qmk::engine
