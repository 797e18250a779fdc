#include <algorithm>
#include <ctime>

#include "engine/tree/image_builder.h"
#include "platform/case_fold.h"
#include "platform/text_codec.h"

namespace qmk::engine {

using platform::UpperText;

TImageBuilder::TImageBuilder() { Clear(*this); }
TImageBuilder::~TImageBuilder() = default;

int8_t LocalGmtOffset() {
  // The zone's offset right now; a negative offset rounds down like the
  // zone's bias does.
  int minutes = platform::LocalUtcOffsetMinutes(static_cast<int64_t>(time(nullptr)));
  int units = minutes >= 0 ? minutes / 15 : -((-minutes + 14) / 15);
  return static_cast<int8_t>(units);
}

namespace {

std::string UpperAscii(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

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
  int64_t rest = (fileTime % 10000000LL) / 10000;
  r.millisecond = static_cast<uint16_t>(rest < 0 ? 0 : rest);
  return r;
}

uint64_t NameKey(std::u16string_view upperName) { return std::hash<std::u16string_view>{}(upperName); }

}  // namespace

std::u16string_view TTextArena::Store(std::u16string_view text) {
  constexpr size_t kChunkUnits = 32768;
  if (text.empty()) return {};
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

TFileEntry* FindEntry(const TDirEntry& folder, std::u16string_view upperName) {
  auto [first, last] = folder.byName.equal_range(NameKey(upperName));
  for (auto it = first; it != last; ++it) {
    if (UpperText(it->second->longName) == upperName) return it->second;
  }
  return nullptr;
}

void Clear(TImageBuilder& b) {
  b.gmtOffset = LocalGmtOffset();
  b.volumeTime = BreakDown(platform::CurrentFileTime(), false);
  b.files.clear();
  b.dirStore.clear();
  b.texts.Clear();
  b.dirsA.clear();
  b.dirsB.clear();
  b.header.clear();
  b.header.shrink_to_fit();
  b.headerFill = 0;
  auto root = std::make_unique<TDirEntry>();
  root->parent = root.get();
  root->shortName = "ROOT_DIR";
  b.root = root.get();
  b.dirsA.push_back(root.get());
  b.dirsB.push_back(root.get());
  b.dirStore.push_back(std::move(root));
  b.bootImagePath.clear();
  b.bootImageSize = 0;
  b.layoutValid = false;
  b.layout = TLayout{};
  b.udf = TUdfState{};
}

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

TDirEntry* FindFolder(const TImageBuilder& b, std::u16string_view path) {
  TDirEntry* current = b.root;
  size_t pos = 0;
  while (pos < path.size() && path[pos] == u'\\') ++pos;
  while (pos < path.size()) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view component = path.substr(pos, end - pos);
    TFileEntry* found = FindEntry(*current, UpperText(component));
    if (found == nullptr || found->directory == nullptr) return nullptr;
    current = found->directory;
    pos = end + 1;
    // A single trailing backslash ends the walk; anything after it is another component.
    if (pos >= path.size()) break;
  }
  return current;
}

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
  if (TFileEntry* found = FindEntry(*folder, key)) {
    if (!b.replaceFile) return TAddResult::Of(found);
    entry = found;  // overwritten in place: keeps its place and its initial name
    if (entry->InitialName() == entry->longName && entry->longName != findData.longName)
      entry->Names().initialName = entry->longName;
  } else {
    if (b.files.size() >= kMaxFileEntries) return TAddResult::None();
    auto fresh = std::make_unique<TFileEntry>();
    entry = fresh.get();
    entry->tablePosition = static_cast<uint32_t>(b.files.size());
    b.files.push_back(std::move(fresh));
    folder->entries.push_back(entry);
    folder->byName.emplace(NameKey(key), entry);
    b.layoutValid = false;
  }

  std::u16string alternate = findData.alternateName;
  if (alternate.empty()) alternate = findData.longName.substr(0, 12);
  if (alternate.size() > kMaxAlternateName) alternate.resize(kMaxAlternateName);

  entry->recordingTime = BreakDown(findData.lastWriteTime, importedSector != 0);
  entry->shortName = platform::Utf16ToCp1252(alternate);
  entry->longName = findData.longName;
  entry->size = findData.Size();
  entry->attributes = findData.attributes;
  if (!entry->IsFolder() && entry->shortName.find('.') == std::string::npos) {
    entry->shortName += '.';
  }
  if (sourcePath == nullptr) {
    entry->sourcePath = {};
    entry->hasSourcePath = false;
  } else if (!sourcePath->empty()) {
    entry->sourcePath = b.texts.Store(*sourcePath);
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
  auto found = platform::FindFile(platform::Utf16ToPath(sourcePath));
  if (!found) return TAddResult::None();
  std::u16string_view folder = folderPath;
  if (folder.size() > 1 && folder.back() == u'\\') folder.remove_suffix(1);
  TDirEntry* dir = FindFolder(b, folder);
  if (dir == nullptr) return TAddResult::None();
  TFindData data = *found;
  data.longName = std::u16string(longName);
  data.alternateName = std::u16string(shortName);
  return CreateEntry(b, dir, std::move(data), true, 0, &sourcePath);
}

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

TDirEntry* AddFolderEntry(TImageBuilder& b, TDirEntry* parent, TFindData findData) {
  if (TFileEntry* found = FindEntry(*parent, UpperText(findData.longName));
      found != nullptr && found->directory != nullptr) {
    return found->directory;
  }
  if (b.dirsA.size() >= kMaxDirEntries) return nullptr;
  auto dir = std::make_unique<TDirEntry>();
  TDirEntry* d = dir.get();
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
  if (alternate.empty()) alternate = r.entry->longName.substr(0, 12);
  if (alternate.size() > kMaxAlternateName) alternate.resize(kMaxAlternateName);
  d->shortName = UpperAscii(platform::Utf16ToCp1252(alternate));
  d->longName = r.entry->longName;
  d->parent = parent;
  b.dirStore.push_back(std::move(dir));
  return d;
}

}  // namespace qmk::engine
