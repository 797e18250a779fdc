#include "engine/iso/rock_ridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <string_view>

#include "engine/iso/iso_bytes.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/layout.h"
#include "platform/text_codec.h"

namespace qmk::engine::iso {

namespace {

// The extension the root's ER entry names: the one Linux and the other
// readers look for.
constexpr std::string_view kExtensionId = "RRIP_1991A";
constexpr std::string_view kExtensionText =
    "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
constexpr std::string_view kExtensionSource =
    "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER IN PRIMARY "
    "VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";

constexpr uint32_t kContinuationEntry = 28;  // a CE entry
constexpr uint32_t kMaxRecord = 254;         // records stay even and within their length byte
constexpr uint32_t kMaxEntry = 255;          // an entry's length byte

// System Use entries, one after the other.
class TEntries {
 public:
  // Starts an entry; the body follows with the Put calls.
  void Begin(const char* signature) {
    start_ = bytes_.size();
    bytes_.push_back(signature[0]);
    bytes_.push_back(signature[1]);
    bytes_.push_back(0);  // length, set by End
    bytes_.push_back(1);  // version
  }
  void End() { bytes_[start_ + 2] = static_cast<char>(bytes_.size() - start_); }
  void Byte(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void Both32(uint32_t v) {
    uint8_t b[8];
    PutBoth32(b, v);
    bytes_.append(reinterpret_cast<const char*>(b), 8);
  }
  void Text(std::string_view t) { bytes_.append(t); }
  const std::string& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  size_t start_ = 0;
};

void PutTime7(TEntries& out, const TImageBuilder& b, const TPosixInfo* info, int64_t unixTime,
              const TRecordingTime& local) {
  if (info != nullptr) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm tmv {};
    gmtime_r(&t, &tmv);
    out.Byte(static_cast<uint8_t>(std::clamp(tmv.tm_year, 0, 255)));
    out.Byte(static_cast<uint8_t>(tmv.tm_mon + 1));
    out.Byte(static_cast<uint8_t>(tmv.tm_mday));
    out.Byte(static_cast<uint8_t>(tmv.tm_hour));
    out.Byte(static_cast<uint8_t>(tmv.tm_min));
    out.Byte(static_cast<uint8_t>(tmv.tm_sec));
    out.Byte(0);
    return;
  }
  out.Byte(static_cast<uint8_t>(local.year >= 1900 ? local.year - 1900 : 0));
  out.Byte(static_cast<uint8_t>(local.month));
  out.Byte(static_cast<uint8_t>(local.day));
  out.Byte(static_cast<uint8_t>(local.hour));
  out.Byte(static_cast<uint8_t>(local.minute));
  out.Byte(static_cast<uint8_t>(local.second));
  out.Byte(static_cast<uint8_t>(b.gmtOffset));
}

// The mode, owner and group written for an entry.
struct TOwnership {
  uint32_t mode, uid, gid;
};

TOwnership OwnershipOf(const TImageBuilder& b, const TPosixInfo& info, bool folder, bool link) {
  const uint32_t type = link ? S_IFLNK : folder ? S_IFDIR : S_IFREG;
  if (link) return {type | 0777, b.rockRidgeMode == TRockRidgeMode::kBackup ? info.uid : 0,
                    b.rockRidgeMode == TRockRidgeMode::kBackup ? info.gid : 0};
  if (!info.known) return {folder ? type | 0555 : type | 0444, 0, 0};
  if (b.rockRidgeMode == TRockRidgeMode::kBackup) return {type | (info.mode & 07777), info.uid, info.gid};
  // Shared: readable (and folders searchable) by everyone, nothing writable,
  // no set-id bits; a program stays a program.
  if (folder) return {type | 0555, 0, 0};
  return {type | 0444 | ((info.mode & 0111) != 0 ? 0111 : 0), 0, 0};
}

uint32_t SerialOf(const TImageBuilder& b, const TFileEntry* e) {
  if (e == nullptr) return 1;  // the root
  if (e->LinkTarget().empty() && SameDataAs(b, *e) != nullptr) e = SameDataAs(b, *e);
  return e->tablePosition + 2;
}

// "." and ".." and each subfolder's ".." (the relocation folder's are the
// folders moved into it).
uint32_t FolderLinks(const TImageBuilder& b, const TDirEntry& d) {
  uint32_t links = 2;
  for (const TFileEntry* e : d.entries) links += e->directory != nullptr ? 1 : 0;
  if (&d == b.relocationDir) links += static_cast<uint32_t>(b.relocatedDirs.size());
  return links;
}

// PX and TF of an entry (e null: the root).
void PutAttributes(TEntries& out, const TImageBuilder& b, const TFileEntry* e, const TDirEntry* folder) {
  static const TPosixInfo kUnknown;
  const TPosixInfo& info = e != nullptr ? PosixInfoOf(b, *e) : kUnknown;
  const bool isFolder = folder != nullptr;
  const bool link = e != nullptr && !e->LinkTarget().empty();
  const TOwnership own = OwnershipOf(b, info, isFolder, link);
  out.Begin("PX");
  out.Both32(own.mode);
  out.Both32(isFolder ? FolderLinks(b, *folder) : std::max<uint32_t>(1, info.known && !link ? info.imageLinks : 1));
  out.Both32(own.uid);
  out.Both32(own.gid);
  out.Both32(SerialOf(b, e));
  out.End();

  const TRecordingTime& local = e != nullptr ? e->recordingTime : b.volumeTime;
  const TPosixInfo* known = info.known ? &info : nullptr;
  out.Begin("TF");
  out.Byte(0x0E);  // modification, access, attributes; short form
  PutTime7(out, b, known, info.modifyTime, local);
  PutTime7(out, b, known, info.accessTime, local);
  PutTime7(out, b, known, info.changeTime, local);
  out.End();
}

void PutName(TEntries& out, std::string_view name) {
  // One NM entry holds 250 bytes; a longer name continues in the next.
  constexpr size_t kRoom = kMaxEntry - 5;
  do {
    const size_t n = std::min(name.size(), kRoom);
    out.Begin("NM");
    out.Byte(n < name.size() ? 1 : 0);
    out.Text(name.substr(0, n));
    out.End();
    name.remove_prefix(n);
  } while (!name.empty());
}

// SL entries for a link's target: its components, split where an entry is
// full (a component that does not fit continues in the next entry).
void PutLink(TEntries& out, std::string_view target) {
  constexpr size_t kBody = kMaxEntry - 5;  // component records an entry holds
  struct TComponent {
    uint8_t flags;
    std::string_view text;
  };
  std::vector<TComponent> components;
  if (!target.empty() && target.front() == '/') {
    components.push_back({0x08, {}});
    while (!target.empty() && target.front() == '/') target.remove_prefix(1);
  }
  while (!target.empty()) {
    const size_t slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == ".")
      components.push_back({0x02, {}});
    else if (part == "..")
      components.push_back({0x04, {}});
    else if (!part.empty())
      components.push_back({0, part});
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  if (components.empty()) components.push_back({0x02, {}});

  std::string body;
  auto flush = [&](bool more) {
    out.Begin("SL");
    out.Byte(more ? 1 : 0);
    out.Text(body);
    out.End();
    body.clear();
  };
  for (const TComponent& c : components) {
    std::string_view text = c.text;
    do {
      if (body.size() + 2 > kBody - 1) flush(true);
      const size_t room = kBody - 1 - body.size() - 2;
      const size_t n = std::min(text.size(), room);
      const bool continues = n < text.size();
      body.push_back(static_cast<char>(c.flags | (continues ? 1 : 0)));
      body.push_back(static_cast<char>(n));
      body.append(text.substr(0, n));
      text.remove_prefix(n);
    } while (!text.empty());
  }
  flush(false);
}

void PutLocation(TEntries& out, const char* signature, uint32_t extent) {
  out.Begin(signature);
  out.Both32(extent);
  out.End();
}

void PutExtensionReference(TEntries& out) {
  out.Begin("ER");
  out.Byte(static_cast<uint8_t>(kExtensionId.size()));
  out.Byte(static_cast<uint8_t>(kExtensionText.size()));
  out.Byte(static_cast<uint8_t>(kExtensionSource.size()));
  out.Byte(1);
  out.Text(kExtensionId);
  out.Text(kExtensionText);
  out.Text(kExtensionSource);
  out.End();
}

// Where each SU entry of `bytes` begins.
std::vector<uint32_t> EntryStarts(const std::string& bytes) {
  std::vector<uint32_t> starts;
  for (uint32_t pos = 0; pos + 3 <= bytes.size(); pos += static_cast<uint8_t>(bytes[pos + 2])) {
    starts.push_back(pos);
    if (static_cast<uint8_t>(bytes[pos + 2]) == 0) break;
  }
  return starts;
}

void WriteContinuation(uint8_t* p, uint32_t extent, uint32_t offset, uint32_t length) {
  std::memcpy(p, "CE", 2);
  p[2] = kContinuationEntry;
  p[3] = 1;
  PutBoth32(p + 4, extent);
  PutBoth32(p + 12, offset);
  PutBoth32(p + 20, length);
}

}  // namespace

void TContinuationArea::Place(uint32_t length, uint32_t& sector, uint32_t& offset) {
  if (used_ + length > kSector) {
    ++sector_;
    used_ = 0;
  }
  sector = sector_;
  offset = used_;
  used_ += length;
}

uint8_t* TContinuationArea::At(uint32_t sector, uint32_t offset) const {
  return base_ + static_cast<size_t>(sector) * kSector + offset;
}

uint32_t RockRidgeField(const TImageBuilder& b, const TDirEntry& folder, const TFileEntry* e, TRecordRole role,
                        uint32_t recordBase, TContinuationArea& area, uint8_t* field) {
  TEntries out;
  const bool isRoot = &folder == b.root;
  switch (role) {
    case TRecordRole::kSelf:
      if (isRoot) {
        // SP: the System Use fields of this volume carry SUSP entries.
        out.Begin("SP");
        out.Byte(0xBE);
        out.Byte(0xEF);
        out.Byte(0);
        out.End();
      }
      PutAttributes(out, b, folder.entry, &folder);
      if (isRoot) PutExtensionReference(out);
      break;
    case TRecordRole::kParent: {
      const TDirEntry& parent = *folder.parent;
      PutAttributes(out, b, parent.entry, &parent);
      // A folder moved to the relocation folder names its real parent.
      if (folder.isoParent != nullptr && folder.isoParent != folder.parent) {
        PutLocation(out, "PL", PrimaryExtent(b, parent));
      }
      break;
    }
    case TRecordRole::kEntry: {
      const bool placeholder = IsRelocatedPlaceholder(folder, *e);
      PutAttributes(out, b, e, e->directory);
      if (!e->LinkTarget().empty()) PutLink(out, e->LinkTarget());
      PutName(out, RockRidgeName(*e));
      if (placeholder) PutLocation(out, "CL", PrimaryExtent(b, *e->directory));
      if (e->directory != nullptr && e->directory->isoParent == &folder && &folder != e->directory->parent) {
        out.Begin("RE");
        out.End();
      }
      break;
    }
  }

  const std::string& bytes = out.Bytes();
  const uint32_t room = kMaxRecord > recordBase ? kMaxRecord - recordBase : 0;
  if (bytes.size() <= room) {
    if (field != nullptr) std::memcpy(field, bytes.data(), bytes.size());
    return static_cast<uint32_t>(bytes.size() + bytes.size() % 2);
  }

  // A record whose name leaves no room even for a CE entry carries none.
  if (room < kContinuationEntry) return 0;
  // Split at entry boundaries: the record keeps what fits beside a CE entry,
  // each continuation piece what fits a sector beside the next CE entry.
  const std::vector<uint32_t> starts = EntryStarts(bytes);
  std::vector<std::pair<uint32_t, uint32_t>> pieces;  // [begin, end) of entries
  size_t next = 0;
  uint32_t capacity = room;
  while (next < starts.size()) {
    const uint32_t begin = starts[next];
    size_t k = next;
    auto endOf = [&](size_t i) { return i + 1 < starts.size() ? starts[i + 1] : static_cast<uint32_t>(bytes.size()); };
    // Take entries while the rest either fits whole or leaves room for a CE.
    while (k < starts.size()) {
      const uint32_t end = endOf(k);
      const bool last = k + 1 == starts.size();
      const uint32_t need = end - begin + (last ? 0 : kContinuationEntry);
      if (need > capacity) break;
      ++k;
    }
    pieces.emplace_back(begin, k == next ? begin : endOf(k - 1));
    next = k;
    capacity = kSector;
    if (pieces.size() > 1 && pieces.back().first == pieces.back().second) break;  // cannot happen: entries fit a sector
  }

  // Place every continuation piece, then write them with their CE entries.
  std::vector<std::pair<uint32_t, uint32_t>> places(pieces.size());
  for (size_t i = 1; i < pieces.size(); ++i) {
    const uint32_t length = pieces[i].second - pieces[i].first + (i + 1 < pieces.size() ? kContinuationEntry : 0);
    area.Place(length, places[i].first, places[i].second);
  }
  auto ceTarget = [&](size_t i, uint8_t* at) {
    const uint32_t length = pieces[i].second - pieces[i].first + (i + 1 < pieces.size() ? kContinuationEntry : 0);
    WriteContinuation(at, area.FirstSector() + places[i].first + b.layout.sessionStart, places[i].second, length);
  };
  const uint32_t inRecord = pieces[0].second - pieces[0].first;
  if (field != nullptr) {
    std::memcpy(field, bytes.data() + pieces[0].first, inRecord);
    if (pieces.size() > 1) ceTarget(1, field + inRecord);
  }
  if (area.Writing()) {
    for (size_t i = 1; i < pieces.size(); ++i) {
      uint8_t* at = area.At(places[i].first, places[i].second);
      const uint32_t n = pieces[i].second - pieces[i].first;
      std::memcpy(at, bytes.data() + pieces[i].first, n);
      if (i + 1 < pieces.size()) ceTarget(i + 1, at + n);
    }
  }
  const uint32_t length = inRecord + (pieces.size() > 1 ? kContinuationEntry : 0);
  return length + length % 2;
}

std::string RockRidgeName(const TFileEntry& e) {
  if (!e.RockRidgeName().empty()) return e.RockRidgeName();
  return platform::Utf16ToUtf8(e.longName);
}

std::string PrimaryRecordName(const TImageBuilder& b, const TDirEntry& folder, const TFileEntry& e) {
  if (e.directory != nullptr && e.directory->isoParent == &folder && &folder != e.directory->parent) {
    return e.directory->relocatedName;
  }
  return PrimaryName(b, e);
}

std::vector<const TFileEntry*> PrimaryListing(const TImageBuilder& b, const TDirEntry& d) {
  std::vector<const TFileEntry*> list;
  list.reserve(d.entries.size());
  // Without Rock Ridge a link that no other tree can carry has no place.
  for (const TFileEntry* e : d.entries) {
    if (b.rockRidge || !e->rockRidgeOnly) list.push_back(e);
  }
  if (&d == b.relocationDir && b.rockRidge) {
    for (const TDirEntry* moved : b.relocatedDirs) list.push_back(moved->entry);
  }
  return list;
}

}  // namespace qmk::engine::iso
