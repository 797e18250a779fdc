// The data engine's image file tree and the state every later stage of the
// engine shares: layout values, the header buffer, options, status, error
// code and the flags that job threads poll.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/find_data.h"
#include "platform/page_buffer.h"

namespace qmk::engine {

using platform::TFindData;

struct TDirEntry;

inline const std::string kNoName8;
inline const std::u16string kNoName16;

// Local date and time broken down, as the directory records carry it.
struct TRecordingTime {
  uint16_t year = 0;
  uint8_t month = 0, dayOfWeek = 0, day = 0;
  uint8_t hour = 0, minute = 0, second = 0;
  uint16_t millisecond = 0;
};

// An 8-bit short name of at most 15 bytes, held in the record itself.
class TShortName {
 public:
  static constexpr size_t kCapacity = 15;
  TShortName() = default;
  TShortName(std::string_view text) { assign(text); }
  TShortName& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  operator std::string_view() const { return {text_, size_}; }
  std::string str() const { return std::string(text_, size_); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t find(char c) const { return std::string_view(*this).find(c); }
  TShortName& operator+=(char c) {
    if (size_ < kCapacity) text_[size_++] = c;
    return *this;
  }
  friend bool operator==(const TShortName& a, std::string_view b) { return std::string_view(a) == b; }

 private:
  // Names are cut to their limits before they get here; a longer text is
  // cut to the capacity rather than overrun it.
  void assign(std::string_view text) {
    size_ = static_cast<uint8_t>(std::min(text.size(), kCapacity));
    std::copy_n(text.data(), size_, text_);
  }
  char text_[kCapacity] = {};
  uint8_t size_ = 0;
};

// Texts kept once for the life of a tree (until Clear); entries hold views
// into it instead of a heap string each.
class TTextArena {
 public:
  std::u16string_view Store(std::u16string_view text);
  void Clear();
  size_t BytesHeld() const { return held_ * sizeof(char16_t); }

 private:
  std::vector<std::unique_ptr<char16_t[]>> chunks_;
  size_t used_ = 0;  // units used in the last chunk
  size_t room_ = 0;  // units the last chunk has
  size_t held_ = 0;
};

// Names few entries need: kept apart so that the common entry stays small.
struct TEntryNames {
  std::u16string initialName;      // long name when first created, once a replacement changed it
  std::string iso1999Name;         // 8-bit long name made unique for ISO 9660:1999
  std::u16string jolietName;       // long name fitted to a Joliet record (length, characters)
  std::u16string udfName;          // name cut to fit a UDF file identifier
  std::string rockRidgeName;       // Rock Ridge name bytes, when not the long name in UTF-8
  std::string linkTarget;          // a symbolic link's target, as the link holds it
  // The file table position + 1 of the entry whose data this one shares (a
  // hard link to it, or a symbolic link to it for the trees that cannot hold
  // links): no data of its own. 0: none.
  uint32_t sameDataAs = 0;
};

// What a POSIX file system says of an entry, for the Rock Ridge records.
// Entries made without a source (folders made by hand, entries of earlier
// sessions without Rock Ridge) keep `known` false and get default values.
struct TPosixInfo {
  uint32_t mode = 0;               // st_mode: type and permission bits
  uint32_t uid = 0, gid = 0;
  uint32_t links = 1;              // the source's link count
  uint32_t imageLinks = 1;         // names the same data has in the image (set by the layout)
  uint64_t device = 0, inode = 0;  // identity of the source, for hard links
  int64_t modifyTime = 0, accessTime = 0, changeTime = 0;  // Unix seconds
  bool known = false;
};

// How owners and permissions go into the Rock Ridge records.
enum class TRockRidgeMode : uint8_t {
  kShare,   // readable by everyone, owned by root, execute bits kept
  kBackup,  // owners and permissions as they are
};

// One file or folder of the tree. A tree holds millions of them, so the
// record keeps texts as views into the builder's arena and the source path
// as its folder (shared by the folder's files) and its last component, which
// is the long name's own text unless the file was renamed.
struct TFileEntry {
  TShortName shortName;            // 8-bit (Windows-1252) name, at most 15 bytes
  std::u16string_view longName;    // name in the compilation; Joliet / ISO 9660:1999 name
  std::u16string_view sourceName;  // last component of the source path
  uint64_t size = 0;               // bytes; 0 for folders
  TDirEntry* directory = nullptr;  // a folder's own record
  // The initial name and the names the layout derives for the trees (empty
  // = use the regular name); allocated by the first that is set.
  std::unique_ptr<TEntryNames> names;
  std::string sourceDigest;        // MD5 of the source, "-", or empty before a verify
  TRecordingTime recordingTime;
  uint32_t index = 0;              // position in the file table (set by the cache thread)
  uint32_t startSector = 0;        // relative to the file data area, or absolute when imported
  uint32_t attributes = 0;
  uint32_t udfEntrySector = 0;
  uint32_t tablePosition = 0;      // creation position in the file table
  uint32_t sourceFolder = 0;       // the source path's folder, in the builder's table
  bool hasSourcePath = false;      // empty for folders and imported entries
  bool imported = false;
  bool wideFlag = false;
  bool rockRidgeOnly = false;      // a link only the Rock Ridge tree can carry

  bool IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }
  TEntryNames& Names() {
    if (!names) names = std::make_unique<TEntryNames>();
    return *names;
  }
  // The long name the entry was created with (the UDF bridge names it so).
  std::u16string_view InitialName() const {
    return names && !names->initialName.empty() ? std::u16string_view(names->initialName) : longName;
  }
  const std::string& Iso1999Name() const { return names ? names->iso1999Name : kNoName8; }
  const std::u16string& JolietName() const { return names ? names->jolietName : kNoName16; }
  const std::u16string& UdfName() const { return names ? names->udfName : kNoName16; }
  const std::string& RockRidgeName() const { return names ? names->rockRidgeName : kNoName8; }
  const std::string& LinkTarget() const { return names ? names->linkTarget : kNoName8; }
  uint32_t SharedDataPosition() const { return names ? names->sameDataAs : 0; }
  void ShareDataOf(uint32_t position) {
    if (position != 0 || names) Names().sameDataAs = position;
  }
  void ClearDerivedNames() {
    if (!names) return;
    names->iso1999Name.clear();
    names->jolietName.clear();
    names->udfName.clear();
  }
  uint32_t ShortNameLength() const { return static_cast<uint32_t>(shortName.size()); }
  uint32_t LongNameLength() const { return static_cast<uint32_t>(longName.size()); }
};

// A folder's index of its entries by upper-case long name: open addressing
// over 8-byte slots (a hash and the entry's file table position), instead of
// a node per entry.
class TNameIndex {
 public:
  struct TSlot {
    uint32_t hash = 0;
    uint32_t position = 0;  // file table position + 1; 0 = free
  };
  // Calls `match(position)` for every entry whose hash is `hash` until it
  // returns true; returns that position + 1, or 0.
  template <typename TMatch>
  uint32_t Find(uint32_t hash, TMatch&& match) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].position != 0; i = (i + 1) & mask) {
      if (slots_[i].hash == hash && match(slots_[i].position - 1)) return slots_[i].position;
    }
    return 0;
  }
  void Insert(uint32_t hash, uint32_t position);
  size_t Size() const { return count_; }

 private:
  std::vector<TSlot> slots_;
  size_t count_ = 0;
};

struct TDirEntry {
  TDirEntry* parent = nullptr;     // the root's parent is the root
  std::u16string longName;         // empty for the root
  std::string shortName;           // upper case, at most 13 bytes; "ROOT_DIR" for the root
  uint32_t primarySize = 0;        // bytes, whole sectors
  uint32_t jolietSize = 0;
  uint32_t primarySector = 0;      // relative to the primary directory area
  uint32_t jolietSector = 0;       // relative to the Joliet directory area
  uint16_t number = 0;             // path table number, 1 for the root
  uint16_t jolietNumber = 0;       // in the Joliet path table, when it has an order of its own
  TFileEntry* entry = nullptr;     // the folder's entry in its parent (none for the root)
  std::vector<TFileEntry*> entries;  // the folder's list, insertion order until sorted
  TNameIndex byName;               // case-insensitive index of the list
  // UDF bridge fields.
  uint32_t udfLinkCount = 0;
  uint32_t udfDirectoryBytes = 0;
  uint32_t udfWalkPosition = 0;
  uint32_t udfFileEntrySector = 0;
  uint32_t udfDataSector = 0;
  // Rock Ridge relocation: a folder too deep for the primary tree is written
  // under the relocation folder and left as a placeholder where it belongs.
  TDirEntry* isoParent = nullptr;  // parent in the primary tree (null: `parent`)
  std::string relocatedName;       // its primary name inside the relocation folder
};

// What CreateEntry and AddFile return: an entry, nothing, or "rejected".
struct TAddResult {
  enum class Kind { kNone, kEntry, kRejected };
  Kind kind = Kind::kNone;
  TFileEntry* entry = nullptr;
  static TAddResult None() { return {}; }
  static TAddResult Rejected() { return {Kind::kRejected, nullptr}; }
  static TAddResult Of(TFileEntry* e) { return {Kind::kEntry, e}; }
  bool Added() const { return kind == Kind::kEntry; }
};

// OnAddFile: (path or null, find record that may be changed, skip flag).
using TAddFileHandler =
    std::function<void(const std::u16string* path, TFindData& findData, bool& skip)>;

// Engine status codes.
enum EngineStatus : uint16_t {
  kStatusIdle = 0,
  kStatusWriting = 1,
  kStatusErasing = 2,
  kStatusErasingPattern = 3,
  kStatusClosing = 4,
  kStatusLayout = 6,
  kStatusAborted = 7,
  kStatusImporting = 8,
  kStatusWriteFailed = 9,
  kStatusVerifying = 10,
};

// Engine error codes (any other value is a device error).
enum EngineError : uint32_t {
  kErrorNone = 0,
  kErrorDataNotPrepared = 1,
  kErrorOpeningFile = 2,
  kErrorCreatingFile = 3,
  kErrorAborted = 4,
  // The disc ends in a track or session left open by a burn that never
  // finished: a new volume there would not be the one readers find.
  kErrorOpenSession = 5,
  kErrorIncompleteWrite = 6,  // fewer sectors reached the target than the volume has
  kErrorNotWritable = 7,      // the drive or the disc takes no write; refused before any command
  kErrorSourceShrunk = 8,     // a source is now shorter than when it was added
  kErrorBadImage = 9,         // an image file that is no ISO volume, or holds less than its volume
};

// Files and folders together: the file table's positions are 32-bit.
constexpr size_t kMaxFileEntries = 0xFFFFFFF0u;
// The ISO 9660 and Joliet path tables number folders (the root included)
// with 16 bits.
constexpr size_t kMaxDirEntries = 65535;
constexpr size_t kMaxLongName = 217;
constexpr size_t kMaxAlternateName = 13;

struct TLayout {
  uint32_t sessionStart = 0;       // S
  uint32_t volumeSpaceBase = 0;    // B
  uint32_t primaryPathTableSize = 0;
  uint32_t primaryPathTableL = 0, primaryPathTableM = 0;
  uint32_t jolietPathTableSize = 0;
  uint32_t jolietPathTableL = 0, jolietPathTableM = 0;
  uint32_t primaryDirStart = 0, primaryDirSectors = 0;
  uint32_t jolietDirStart = 0, jolietDirSectors = 0;
  uint32_t bootCatalogSector = 0, bootImageSector = 0;
  int32_t padCount = 0;
  uint32_t totalFileSectors = 0;
  uint32_t fileDataStart = 0;
  uint32_t volumeSize = 0;
  bool udfEndsOnBlock = false;     // volume without the closing anchor ended on 64 KiB
};

// One sector of the UDF file entry area, in the order it is generated.
struct TUdfAreaItem {
  enum class Kind : uint8_t { kFolderEntry, kFolderData, kFileEntry };
  Kind kind = Kind::kFileEntry;
  uint32_t dataIndex = 0;          // sector index within a folder's directory data
  uint64_t uniqueId = 0;           // unique ID of a file entry
  TDirEntry* folder = nullptr;     // folder entries and directory data
  TFileEntry* file = nullptr;      // file entries
};

// UDF bridge values set by the layout and used by the header and the stream.
// Sector numbers are counted from the session start unless noted.
struct TUdfState {
  uint8_t timestamp[12] = {};      // recording time, as a UDF timestamp
  uint32_t recognitionStart = 0;   // V: first sector after the ISO 9660 terminator
  uint32_t partitionStart = 257;   // absolute sector of logical block 0
  uint32_t entryAreaStart = 0;
  uint32_t entrySectors = 0;
  uint32_t fileDataStart = 0;
  uint32_t lastSector = 0;         // the closing anchor
  uint32_t folderCount = 0;        // root included
  uint32_t fileCount = 0;
  uint64_t uniqueIdCounter = 16;
  std::vector<TUdfAreaItem> area;  // one item per sector of the file entry area
};

// The file table's records, made in blocks: no heap header per record, and
// the records of a large tree stay together instead of filling the holes
// that other freed memory leaves (which could then never go back).
class TEntryStore {
 public:
  TFileEntry* Make();
  void Clear();

 private:
  static constexpr size_t kBlockEntries = 4096;
  std::vector<std::unique_ptr<TFileEntry[]>> blocks_;
  size_t used_ = kBlockEntries;  // records used in the last block
};

struct TImageBuilder {
  TImageBuilder();
  ~TImageBuilder();
  TImageBuilder(const TImageBuilder&) = delete;
  TImageBuilder& operator=(const TImageBuilder&) = delete;

  // Tree.
  TTextArena texts;                                // names and source folders
  std::vector<std::u16string_view> sourceFolders;  // with their closing separator; [0] is ""
  std::unordered_map<std::u16string_view, uint32_t> sourceFolderIndex;
  uint32_t lastSourceFolder = 0;
  TDirEntry* lastFolder = nullptr;                 // the folder AddFile found last, and its path
  std::u16string lastFolderPath;
  TEntryStore entryStore;
  std::vector<TFileEntry*> files;                  // the file table, creation order
  std::vector<TPosixInfo> posix;                   // by file table position; shorter when not known
  std::vector<std::unique_ptr<TDirEntry>> dirStore;
  std::vector<TDirEntry*> dirsA;                   // creation order, root first
  std::vector<TDirEntry*> dirsB;                   // path table order after the layout
  // The Joliet path table's order when it differs (folders moved to the Rock
  // Ridge relocation folder stay in their places there); empty: dirsB.
  std::vector<TDirEntry*> dirsJ;
  // The order the primary directories are written in when it is not dirsA.
  std::vector<TDirEntry*> dirsPrimary;
  TDirEntry* root = nullptr;
  bool layoutValid = false;
  bool replaceFile = false;
  TAddFileHandler onAddFile;
  int8_t gmtOffset = 0;            // local zone, 15-minute units
  TRecordingTime volumeTime;       // when the tree was started: the root's record time

  // Options.
  bool joliet = true;
  bool iso1999 = false;
  bool udfBridge = false;
  bool rockRidge = false;
  TRockRidgeMode rockRidgeMode = TRockRidgeMode::kShare;
  std::u16string bootImagePath;
  uint64_t bootImageSize = 0;
  std::string volumeId8;           // at most 32 bytes
  std::u16string volumeId16;       // at most 32 characters

  // Rock Ridge: the folder that takes folders too deep for the primary tree
  // (made by the first layout that needs it), the folders in it, and what
  // the layout has to tell about entries the other trees leave out.
  TDirEntry* relocationDir = nullptr;
  std::vector<TDirEntry*> relocatedDirs;
  std::vector<std::string> rockRidgeNotes;

  // Layout and header.
  TLayout layout;
  TUdfState udf;
  platform::TPageBuffer header;    // file data start x 2048 bytes once built
  size_t headerFill = 0;

  // Shared job state.
  std::atomic<uint16_t> status{kStatusIdle};
  std::atomic<uint32_t> errorCode{kErrorNone};
  std::atomic<bool> abort{false};
  std::atomic<uint32_t> sectorsWritten{0};
  std::atomic<uint32_t> sectorsVerified{0};
  std::atomic<uint32_t> currentWriteFile{0};
};

// Tree operations. Paths use "\" as separator; names are UTF-16.
void Clear(TImageBuilder& b);
// The entry of `folder` whose long name is `upperName` ignoring case, or null.
TFileEntry* FindEntry(const TImageBuilder& b, const TDirEntry& folder, std::u16string_view upperName);
// The path the entry's data is read from (empty when it has none).
std::u16string SourcePath(const TImageBuilder& b, const TFileEntry& e);
std::u16string FolderPath(const TImageBuilder& b, const TDirEntry* dir);
TDirEntry* FindFolder(const TImageBuilder& b, std::u16string_view path);
TAddResult CreateEntry(TImageBuilder& b, TDirEntry* folder, TFindData findData, bool wideFlag,
                       uint32_t importedSector, const std::u16string* sourcePath);
TAddResult AddFile(TImageBuilder& b, std::u16string_view folderPath, const std::u16string& sourcePath,
                   std::u16string_view shortName, std::u16string_view longName);
// AddFile for a source looked up already (`data` describes it).
TAddResult AddFoundFile(TImageBuilder& b, std::u16string_view folderPath, const std::u16string& sourcePath,
                        TFindData data, std::u16string_view shortName, std::u16string_view longName);
TDirEntry* CreateFolder(TImageBuilder& b, std::u16string_view parentPath, std::u16string_view name);
TDirEntry* AddFolderEntry(TImageBuilder& b, TDirEntry* parent, TFindData findData);

// The attributes of `st` (of the entry's source; for a symbolic link kept as
// a link, the link's own, with the target's identity when it has one).
TPosixInfo PosixInfoFromStat(const struct stat& st);
// The entry whose data `e` shares, or null.
inline const TFileEntry* SameDataAs(const TImageBuilder& b, const TFileEntry& e) {
  return e.SharedDataPosition() != 0 ? b.files[e.SharedDataPosition() - 1] : nullptr;
}
// Records what the file system says of `e`'s source for the Rock Ridge tree.
void SetPosixInfo(TImageBuilder& b, const TFileEntry& e, const TPosixInfo& info);
// What the file system says of `e`'s source: its POSIX attributes, its name
// bytes when they are not the long name in UTF-8, and for a symbolic link
// kept as a link, its target.
void SetSourceInfo(TImageBuilder& b, TFileEntry& e, const TPosixInfo& info, const std::string& rockRidgeName = {},
                   const std::string& linkTarget = {});
// The record of `e` (one with `known` false when none was set).
const TPosixInfo& PosixInfoOf(const TImageBuilder& b, const TFileEntry& e);

// The local zone's offset as the records carry it (15-minute units).
int8_t LocalGmtOffset();

}  // namespace qmk::engine
