/*
 * Holds the image builder's in-memory tree and the operations on it. It resets the builder, adds
 * files and folders to a folder's entry list and to the builder's flat file table, and finds them
 * by uppercase name through each folder's hash index. Names are copied into a chunked text arena
 * that returns views, and entries come from a block store; because neither relocates what it has
 * handed out, views and entry pointers stay valid until Clear. AddFile locates the source,
 * AddFoundFile resolves the target folder, and CreateEntry either overwrites a same-named entry or
 * appends a new one; AddFolderEntry pairs that entry with a TDirEntry. Per-entry POSIX data live
 * in a separate table indexed by tablePosition.
 */
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "engine/tree/image_builder.h"
#include "platform/case_fold.h"
#include "platform/text_codec.h"

namespace qmk::engine {

using platform::UpperText;

// All initial state comes from Clear, so a new builder and a cleared one start the same: a root
// folder, the zone offset and the volume time.
TImageBuilder::TImageBuilder() { Clear(*this); }
TImageBuilder::~TImageBuilder() = default;

// Returns the offset in quarter hours: +330 minutes gives 22, and -7 minutes gives -((7 + 14) /
// 15) = -1 rather than 0.
int8_t LocalGmtOffset() {
  // The zone's offset right now; a negative offset rounds down like the
  // zone's bias does.
  int minutes = platform::LocalUtcOffsetMinutes(static_cast<int64_t>(time(nullptr)));
  int units = minutes >= 0 ? minutes / 15 : -((-minutes + 14) / 15);
  return static_cast<int8_t>(units);
}

namespace {

// Only a to z change; bytes outside that range, such as code page letters with accents, are left
// as they are.
std::string UpperAscii(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// Splits a file time into calendar fields, either in UTC or in local time; the seconds come from
// the Unix conversion and the milliseconds from the remainder.
TRecordingTime BreakDown(int64_t fileTime, bool asUtc) {
  int64_t unixTime = platform::FileTimeToUnix(fileTime);
  time_t t = static_cast<time_t>(unixTime);
  struct tm tmv {};
  if (asUtc) {
    gmtime_r(&t, &tmv);
  } else {
    localtime_r(&t, &tmv);
  }
  TRecordingTime r;
  r.year = static_cast<uint16_t>(tmv.tm_year + 1900);
  r.month = static_cast<uint16_t>(tmv.tm_mon + 1);
  r.dayOfWeek = static_cast<uint16_t>(tmv.tm_wday);
  r.day = static_cast<uint16_t>(tmv.tm_mday);
  r.hour = static_cast<uint16_t>(tmv.tm_hour);
  r.minute = static_cast<uint16_t>(tmv.tm_min);
  r.second = static_cast<uint16_t>(tmv.tm_sec);
  // The remainder below 10,000,000 units, divided by 10,000, gives milliseconds; for example
  // 1,234,567 gives 123. A time before the Unix epoch has a negative remainder, which is clamped
  // to 0.
  int64_t rest = (fileTime % 10000000LL) / 10000;
  r.millisecond = static_cast<uint16_t>(rest < 0 ? 0 : rest);
  return r;
}

// Folds the 64-bit hash into 32 bits by XOR-ing its halves; collisions are settled by the name
// comparison in FindEntry.
uint32_t NameKey(std::u16string_view upperName) {
  const uint64_t h = std::hash<std::u16string_view>{}(upperName);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The source path's folder, stored once for all the files it holds. The
// files of a folder arrive one after the other, so the last folder is
// checked before the table.
uint32_t SourceFolder(TImageBuilder& b, std::u16string_view folder) {
  // A reference, so the cached index persists in the builder between calls. Index 0 is the empty
  // folder that Clear registers.
  uint32_t& last = b.lastSourceFolder;
  // The bounds check keeps a stale cached index from reading past the table.
  if (last < b.sourceFolders.size() && b.sourceFolders[last] == folder) return last;
  if (auto it = b.sourceFolderIndex.find(folder); it != b.sourceFolderIndex.end()) return last = it->second;
  // The map key is the arena's view and not the caller's, so keys stay valid as long as the arena
  // holds them.
  const std::u16string_view kept = b.texts.Store(folder);
  last = static_cast<uint32_t>(b.sourceFolders.size());
  b.sourceFolders.push_back(kept);
  b.sourceFolderIndex.emplace(kept, last);
  return last;
}

}  // namespace

// Copies the text into the current chunk if it fits; otherwise it opens a chunk of max(32768,
// size) units and abandons the old chunk's leftover room. Empty text returns an empty view without
// allocating. held_ totals every unit ever stored.
std::u16string_view TTextArena::Store(std::u16string_view text) {
  constexpr size_t kChunkUnits = 32768;
  if (text.empty()) return {};
  // After Clear both counters are 0; the empty-list check makes sure a chunk exists before the
  // first copy.
  if (text.size() > room_ - used_ || chunks_.empty()) {
    room_ = std::max(kChunkUnits, text.size());
    chunks_.push_back(std::make_unique<char16_t[]>(room_));
    used_ = 0;
  }
  char16_t* at = chunks_.back().get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  held_ += text.size();
  return {at, text.size()};
}

void TTextArena::Clear() {
  chunks_.clear();
  used_ = room_ = held_ = 0;
}

// Hands out entries from fixed blocks that are never reallocated, so returned pointers stay put;
// each new block starts default-constructed.
TFileEntry* TEntryStore::Make() {
  if (used_ == kBlockEntries) {
    blocks_.push_back(std::make_unique<TFileEntry[]>(kBlockEntries));
    used_ = 0;
  }
  return &blocks_.back()[used_++];
}

// Setting used_ to the block size forces the first Make after Clear to allocate a block.
void TEntryStore::Clear() {
  blocks_.clear();
  used_ = kBlockEntries;
}

// Uses open addressing with linear probing over a power-of-two table. Positions are stored plus
// one, so 0 marks an empty slot. Duplicates are not checked here; CreateEntry looks the name up
// first.
void TNameIndex::Insert(uint32_t hash, uint32_t position) {
  // Kept at most three quarters full so that probes stay short.
  if ((count_ + 1) * 4 > slots_.size() * 3) {
    // The first insert creates 8 slots. With 8 slots and 6 used, a seventh insert gives 7 * 4 = 28
    // > 24, so the table grows to 16. Rehashing subtracts the 1 that Insert adds back, and count_
    // is recounted.
    std::vector<TSlot> old(std::max<size_t>(8, slots_.size() * 2));
    old.swap(slots_);
    count_ = 0;
    for (const TSlot& s : old) {
      if (s.position != 0) Insert(s.hash, s.position - 1);
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].position != 0) i = (i + 1) & mask;
  slots_[i] = {hash, position + 1};
  ++count_;
}

// Find is given the stored position plus one, as Insert keeps it, and 0 means no match; the
// predicate rejects hash collisions by comparing the uppercased long names.
TFileEntry* FindEntry(const TImageBuilder& b, const TDirEntry& folder, std::u16string_view upperName) {
  const uint32_t found = folder.byName.Find(NameKey(upperName), [&](uint32_t position) {
    return UpperText(b.files[position]->longName) == upperName;
  });
  return found != 0 ? b.files[found - 1] : nullptr;
}

// The stored folder keeps its trailing '/', so the folder and the name join directly. An entry
// without a source gives an empty string, and a folder index out of range counts as empty.
std::u16string SourcePath(const TImageBuilder& b, const TFileEntry& e) {
  if (!e.hasSourcePath) return {};
  std::u16string path;
  const std::u16string_view folder = e.sourceFolder < b.sourceFolders.size() ? b.sourceFolders[e.sourceFolder] : u"";
  path.reserve(folder.size() + e.sourceName.size());
  path += folder;
  path += e.sourceName;
  return path;
}

// Only whole seconds of the three timestamps are kept.
TPosixInfo PosixInfoFromStat(const struct stat& st) {
  TPosixInfo info;
  info.mode = st.st_mode;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.modifyTime = st.st_mtim.tv_sec;
  info.accessTime = st.st_atim.tv_sec;
  info.changeTime = st.st_ctim.tv_sec;
  info.known = true;
  return info;
}

// The table grows on demand to tablePosition + 1, and the gaps hold default, unknown info. known
// is forced on even if the caller's copy lacks it.
void SetPosixInfo(TImageBuilder& b, const TFileEntry& e, const TPosixInfo& info) {
  if (b.posix.size() <= e.tablePosition) b.posix.resize(e.tablePosition + 1);
  b.posix[e.tablePosition] = info;
  b.posix[e.tablePosition].known = true;
  b.layoutValid = false;
}

void SetSourceInfo(TImageBuilder& b, TFileEntry& e, const TPosixInfo& info, const std::string& rockRidgeName,
                   const std::string& linkTarget) {
  SetPosixInfo(b, e, info);
  // Names() is reached only when there is a value to store or a names record already exists, so an
  // existing record is overwritten, with an empty string clearing it.
  if (!rockRidgeName.empty() || e.names) e.Names().rockRidgeName = rockRidgeName;
  if (!linkTarget.empty() || e.names) e.Names().linkTarget = linkTarget;
}

const TPosixInfo& PosixInfoOf(const TImageBuilder& b, const TFileEntry& e) {
  static const TPosixInfo kUnknown;
  // Entries beyond the table share one default record.
  return e.tablePosition < b.posix.size() ? b.posix[e.tablePosition] : kUnknown;
}

void Clear(TImageBuilder& b) {
  b.gmtOffset = LocalGmtOffset();
  b.volumeTime = BreakDown(platform::CurrentFileTime(), false);
  b.files.clear();
  b.files.shrink_to_fit();
  b.posix.clear();
  b.posix.shrink_to_fit();
  b.entryStore.Clear();
  b.dirStore.clear();
  b.texts.Clear();
  // Slot 0 is the empty folder, matching the sourceFolder 0 that entries without a source path
  // carry.
  b.sourceFolders.assign(1, std::u16string_view());
  b.sourceFolderIndex.clear();
  b.sourceFolderIndex.emplace(std::u16string_view(), 0);
  b.lastSourceFolder = 0;
  b.lastFolder = nullptr;
  b.lastFolderPath.clear();
  b.dirsA.clear();
  b.dirsB.clear();
  b.dirsJ.clear();
  b.dirsPrimary.clear();
  b.relocationDir = nullptr;
  b.relocatedDirs.clear();
  b.rockRidgeNotes.clear();
  b.header.clear();
  b.headerFill = 0;
  auto root = std::make_unique<TDirEntry>();
  // The root is its own parent; FolderPath stops on it, and the UDF parent identifier of the root
  // points back at the root.
  root->parent = root.get();
  root->shortName = "ROOT_DIR";
  b.root = root.get();
  // Only dirsA and dirsB start with the root; the other directory lists start empty.
  b.dirsA.push_back(root.get());
  b.dirsB.push_back(root.get());
  b.dirStore.push_back(std::move(root));
  b.bootImagePath.clear();
  b.bootImageSize = 0;
  b.layoutValid = false;
  b.layout = TLayout{};
  b.udf = TUdfState{};
}

// Walks up the parent chain and then writes the names from the top down with a trailing backslash,
// so a folder B inside A gives "\A\B\". A null folder or the root gives "\".
std::u16string FolderPath(const TImageBuilder& b, const TDirEntry* dir) {
  if (dir == nullptr || dir == b.root) return u"\\";
  std::vector<const TDirEntry*> chain;
  for (const TDirEntry* d = dir; d != b.root && d != nullptr; d = d->parent) chain.push_back(d);
  std::u16string path = u"\\";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += (*it)->longName;
    path += u'\\';
  }
  return path;
}

// Leading backslashes are skipped and each component is matched without regard to case. It returns
// null if a component is missing or names a file; an empty path or "\" yields the root.
TDirEntry* FindFolder(const TImageBuilder& b, std::u16string_view path) {
  TDirEntry* current = b.root;
  size_t pos = 0;
  while (pos < path.size() && path[pos] == u'\\') ++pos;
  while (pos < path.size()) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view component = path.substr(pos, end - pos);
    TFileEntry* found = FindEntry(b, *current, UpperText(component));
    if (found == nullptr || found->directory == nullptr) return nullptr;
    current = found->directory;
    pos = end + 1;
    // A single trailing backslash ends the walk; anything after it is another component.
    if (pos >= path.size()) break;
  }
  return current;
}

// The order of checks is: the callback may skip the file, then the length and control-character
// checks, then the name lookup. Rejected and None are distinct results, the latter for the table
// limit.
TAddResult CreateEntry(TImageBuilder& b, TDirEntry* folder, TFindData findData, bool wideFlag,
                       uint32_t importedSector, const std::u16string* sourcePath) {
  if (b.onAddFile) {
    bool skip = false;
    b.onAddFile(sourcePath, findData, skip);
    if (skip) return TAddResult::Rejected();
  }
  if (findData.longName.size() > kMaxLongName) return TAddResult::Rejected();
  // NUL and control characters have no place in any of the disc's trees.
  if (platform::HasControlCharacter(findData.longName)) return TAddResult::Rejected();

  const std::u16string key = UpperText(findData.longName);
  TFileEntry* entry = nullptr;
  if (TFileEntry* found = FindEntry(b, *folder, key)) {
    // Without replaceFile an existing entry is returned untouched, with its old data.
    if (!b.replaceFile) return TAddResult::Of(found);
    entry = found;  // overwritten in place: keeps its place and its initial name
    if (entry->tablePosition < b.posix.size()) b.posix[entry->tablePosition] = TPosixInfo{};
    if (entry->names) {
      entry->names->rockRidgeName.clear();
      entry->names->linkTarget.clear();
    }
    // When the initial name still equals the current spelling and the new spelling differs (only
    // in case, since the uppercase keys matched), the current spelling is saved as the initial
    // name.
    if (entry->InitialName() == entry->longName && entry->longName != findData.longName)
      entry->Names().initialName = std::u16string(entry->longName);
  } else {
    if (b.files.size() >= kMaxFileEntries) return TAddResult::None();
    entry = b.entryStore.Make();
    // tablePosition is the entry's index in b.files; the POSIX table and the folder's name index
    // both use it.
    entry->tablePosition = static_cast<uint32_t>(b.files.size());
    b.files.push_back(entry);
    folder->entries.push_back(entry);
    folder->byName.Insert(NameKey(key), entry->tablePosition);
    b.layoutValid = false;
  }

  std::u16string alternate = findData.alternateName;
  // Without a given short name, the first 12 units of the long name serve, then are cut to
  // kMaxAlternateName.
  if (alternate.empty()) alternate = findData.longName.substr(0, 12);
  if (alternate.size() > kMaxAlternateName) alternate.resize(kMaxAlternateName);

  // Imported entries' times are broken down as UTC; added files' times are broken down as local
  // time.
  entry->recordingTime = BreakDown(findData.lastWriteTime, importedSector != 0);
  entry->shortName = platform::Utf16ToCp1252(alternate);
  // The arena is used only when the spelling changes, so replacing with an identical name reuses
  // the view.
  if (entry->longName != findData.longName) entry->longName = b.texts.Store(findData.longName);
  entry->size = findData.Size();
  entry->attributes = findData.attributes;
  // A file whose short name has no dot gains one, so "README" becomes "README.".
  if (!entry->IsFolder() && entry->shortName.find('.') == std::string::npos) {
    entry->shortName += '.';
  }
  // A null path clears the source; an empty path leaves the source fields as they were, which on a
  // replace keeps the old source.
  if (sourcePath == nullptr) {
    entry->sourceName = {};
    entry->sourceFolder = 0;
    entry->hasSourcePath = false;
  } else if (!sourcePath->empty()) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name and the
    // folder is slot 0. "/data/a.txt" gives cut 6, folder "/data/" and name "a.txt".
    const size_t cut = sourcePath->rfind(u'/') + 1;  // 0 when the path has no folder
    const std::u16string_view name = std::u16string_view(*sourcePath).substr(cut);
    entry->sourceFolder = SourceFolder(b, std::u16string_view(*sourcePath).substr(0, cut));
    // A name equal to the long name shares its view instead of being stored twice.
    entry->sourceName = name == entry->longName ? entry->longName : b.texts.Store(name);
    entry->hasSourcePath = true;
  }
  entry->wideFlag = wideFlag;
  entry->startSector = importedSector;
  entry->imported = importedSector != 0;
  entry->ClearDerivedNames();
  return TAddResult::Of(entry);
}

TAddResult AddFile(TImageBuilder& b, std::u16string_view folderPath, const std::u16string& sourcePath,
                   std::u16string_view shortName, std::u16string_view longName) {
  // A source that cannot be found gives None, and nothing is added.
  auto found = platform::FindFile(platform::Utf16ToPath(sourcePath));
  if (!found) return TAddResult::None();
  return AddFoundFile(b, folderPath, sourcePath, std::move(*found), shortName, longName);
}

TAddResult AddFoundFile(TImageBuilder& b, std::u16string_view folderPath, const std::u16string& sourcePath,
                        TFindData data, std::u16string_view shortName, std::u16string_view longName) {
  std::u16string_view folder = folderPath;
  // A trailing backslash is dropped except on "\" itself, so "\A\" and "\A" share the cached
  // folder.
  if (folder.size() > 1 && folder.back() == u'\\') folder.remove_suffix(1);
  // Files arrive folder by folder: the last folder found is checked first.
  TDirEntry* dir = b.lastFolder != nullptr && folder == b.lastFolderPath ? b.lastFolder : FindFolder(b, folder);
  if (dir == nullptr) return TAddResult::None();
  if (dir != b.lastFolder) {
    b.lastFolder = dir;
    b.lastFolderPath.assign(folder);
  }
  // The caller's names replace the names found on disk; an empty short name leaves CreateEntry to
  // derive one.
  data.longName = std::u16string(longName);
  data.alternateName = std::u16string(shortName);
  return CreateEntry(b, dir, std::move(data), true, 0, &sourcePath);
}

// The short name is the first 11 units of the name, and the time is the current time; it returns
// null if the parent path does not resolve.
TDirEntry* CreateFolder(TImageBuilder& b, std::u16string_view parentPath, std::u16string_view name) {
  TFindData data;
  data.attributes = platform::kAttrDirectory;
  data.lastWriteTime = platform::CurrentFileTime();
  data.longName = std::u16string(name);
  data.alternateName = std::u16string(name.substr(0, 11));
  TDirEntry* parent = FindFolder(b, parentPath);
  if (parent == nullptr) return nullptr;
  return AddFolderEntry(b, parent, std::move(data));
}

// Adding a folder that already exists returns it, so repeated calls are harmless. kMaxDirEntries
// counts dirsA, which includes the root.
TDirEntry* AddFolderEntry(TImageBuilder& b, TDirEntry* parent, TFindData findData) {
  if (TFileEntry* found = FindEntry(b, *parent, UpperText(findData.longName));
      found != nullptr && found->directory != nullptr) {
    return found->directory;
  }
  if (b.dirsA.size() >= kMaxDirEntries) return nullptr;
  auto dir = std::make_unique<TDirEntry>();
  TDirEntry* d = dir.get();
  // The folder is listed before CreateEntry runs and popped if it fails; on that path the
  // unique_ptr frees the folder.
  b.dirsA.push_back(d);
  b.dirsB.push_back(d);
  b.layoutValid = false;

  std::u16string alternate = findData.alternateName;
  TAddResult r = CreateEntry(b, parent, findData, true, 0, nullptr);
  // A name that exists as a file, a skipped or a too-long name: the record
  // is withdrawn so the tables never hold a folder without its entry.
  if (!r.Added() || (r.entry->directory != nullptr && r.entry->directory != d) ||
      !r.entry->IsFolder()) {
    b.dirsA.pop_back();
    b.dirsB.pop_back();
    return nullptr;
  }
  r.entry->directory = d;
  d->entry = r.entry;
  // Derived again here because the folder keeps its own short name, converted to code page text
  // and uppercased in ASCII.
  if (alternate.empty()) alternate = r.entry->longName.substr(0, 12);
  if (alternate.size() > kMaxAlternateName) alternate.resize(kMaxAlternateName);
  d->shortName = UpperAscii(platform::Utf16ToCp1252(alternate));
  d->longName = std::u16string(r.entry->longName);
  d->parent = parent;
  b.dirStore.push_back(std::move(dir));
  return d;
}

}  // namespace qmk::engine
