// AddPath: how a path from a drop, the clipboard, the command line or a
// playlist becomes items of the compilation.
#include <sys/stat.h>

#include <cstdlib>

#include "compilation/compilation.h"
#include "localization/language_text.h"
#include "platform/case_fold.h"
#include "platform/find_data.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

void ReplaceSemicolons(std::u16string& name) {
  for (auto& ch : name) {
    if (ch == u';') ch = u'_';
  }
}

bool IsDotName(std::u16string_view name) { return name.empty() || name == u"." || name == u".."; }

// The name of a listed entry: its bytes as they are when they are UTF-8,
// else read as 8-bit text, so names from old archives are kept. A path that
// ends in "." or ".." names a folder by its real name.
std::u16string EntryName(const std::string& path) {
  std::string last = LastPathComponent(path);
  if (last == "." || last == "..") {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      last = LastPathComponent(real);
      std::free(real);
    }
  }
  return platform::NameFromBytes(last);
}

// "name (2).ext", "name (3).ext", ...: the first that no child of `parent`
// has ignoring case, still within the item name limit.
template <typename TIsTaken>
std::u16string UniqueChildName(const std::u16string& name, bool folder, TIsTaken&& isTaken) {
  std::size_t dot = folder ? std::u16string::npos : name.rfind(u'.');
  if (dot == 0) dot = std::u16string::npos;
  std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
  std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string suffix8 = " (" + std::to_string(n) + ")";
    std::u16string suffix(suffix8.begin(), suffix8.end());
    std::size_t room =
        kMaxItemName > suffix.size() + ext.size() ? kMaxItemName - suffix.size() - ext.size() : 0;
    std::u16string candidate = stem.substr(0, room) + suffix + ext;
    if (!isTaken(candidate)) return candidate;
  }
}

// A name over the item limit cut to it; a file keeps its extension.
std::u16string ShortenedName(const std::u16string& name, bool folder) {
  if (name.size() <= kMaxItemName) return name;
  if (folder) return name.substr(0, kMaxItemName);
  std::size_t dot = name.rfind(u'.');
  std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
  // An "extension" that fills the whole name leaves nothing to keep.
  if (ext.size() >= kMaxItemName) ext.clear();
  return name.substr(0, kMaxItemName - ext.size()) + ext;
}

enum class TEntryKind { Missing, File, Folder, Special };

TEntryKind KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return TEntryKind::Missing;
  if (S_ISDIR(st.st_mode)) return TEntryKind::Folder;
  return S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Special;
}

}  // namespace

bool FitOutsideName(std::u16string& name) {
  bool replaced = false;
  // Linux allows newlines and other control characters in names, and a
  // project or playlist may hold anything; no disc takes either, and a
  // separator would make the name a path.
  for (auto& ch : name) {
    if (ch == u'/' || ch == u'\\' || platform::HasControlCharacter(std::u16string_view(&ch, 1))) {
      ch = u'_';
      replaced = true;
    }
  }
  // "." and ".." are the folder's own entries on every file system.
  if (IsDotName(name)) {
    name = name.size() == 2 ? u"__" : u"_";
    replaced = true;
  }
  return replaced;
}

std::string LastPathComponent(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t pos = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  return pos == std::string::npos ? path.substr(0, end) : path.substr(pos + 1, end - pos - 1);
}

std::u16string DefaultItemName(const std::string& path, bool folder) {
  std::u16string name = ShortenedName(EntryName(path), folder);
  ReplaceSemicolons(name);
  FitOutsideName(name);
  return name;
}

bool IsAutomaticItemName(const std::u16string& name, const std::string& path, bool folder) {
  const std::u16string automatic = DefaultItemName(path, folder);
  if (name == automatic) return true;
  // The numbered form UniqueChildName makes: the stem (perhaps cut), " (n)",
  // the extension.
  std::size_t dot = folder ? std::u16string::npos : automatic.rfind(u'.');
  if (dot == 0) dot = std::u16string::npos;
  const std::u16string stem = dot == std::u16string::npos ? automatic : automatic.substr(0, dot);
  const std::u16string ext = dot == std::u16string::npos ? u"" : automatic.substr(dot);
  if (name.size() < ext.size() + 4 || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  const std::u16string rest = name.substr(0, name.size() - ext.size());
  if (rest.back() != u')') return false;
  const std::size_t open = rest.rfind(u" (");
  if (open == std::u16string::npos || open + 3 > rest.size() - 1) return false;
  for (std::size_t i = open + 2; i + 1 < rest.size(); ++i) {
    if (rest[i] < u'0' || rest[i] > u'9') return false;
  }
  return stem.compare(0, open, rest, 0, open) == 0;
}

TQueueNode* TCompilation::AddPath(const std::string& path, TQueueNode* parent,
                                  std::optional<std::int64_t> size) {
  if (host_ && host_->BurnInProgress()) return nullptr;
  if (!parent) parent = root_.get();
  if (parent != root_.get() && !parent->IsFolder())
    parent = parent->parent ? parent->parent : root_.get();
  if (host_ && root_->children.empty()) host_->ShowTree();
  TEntryKind kind = KindOf(path);
  // Pipes, sockets and devices have no contents to write: reading one would
  // block or never end.
  if (kind == TEntryKind::Special) return nullptr;
  bool isFile = (size && *size >= 2) || kind == TEntryKind::File;
  if (isFile) return AddFile(*parent, path, size, false);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;
  return AddFolder(*parent, path, chain, false);
}

TQueueNode* TCompilation::AddFile(TQueueNode& parent, const std::string& path,
                                  std::optional<std::int64_t> size, bool listed, TTakenNames* taken) {
  std::int64_t bytes = 0;
  if (size) {
    bytes = *size;
  } else if (auto found = platform::FindFile(path)) {
    bytes = static_cast<std::int64_t>(found->Size());
  }
  if (bytes > kMaxFileSize) {
    Log(localization::GetLanguageTextWithValues("11", "84", {"<#filename>=" + path}));
    return nullptr;
  }
  std::u16string name = EntryName(path);
  if (name.size() > kMaxItemName) {
    Log(localization::GetLanguageTextWithValues("11", "1",
                                                {"<#filename>=" + platform::Utf16ToUtf8(name)}));
    name = ShortenedName(name, false);
    Log(localization::GetLanguageTextWithValues("11", "2",
                                                {"<#filename>=" + platform::Utf16ToUtf8(name)}));
  }
  ReplaceSemicolons(name);
  if (!ResolveNameClash(parent, path, name, false, listed, taken)) return nullptr;
  if (taken) taken->insert(platform::UpperText(name));
  auto node = std::make_unique<TQueueNode>();
  node->item.Name = std::move(name);
  node->item.Path = path;
  node->item.Size = bytes;
  TQueueNode* added = parent.Append(std::move(node));
  ++filesAdded;
  added->item.Duration = -1.0;
  added->item.IsAudio = 0;
  if (probe_) {
    try {
      double seconds = probe_->GetAudioDuration(path);
      if (seconds > -1.0) {
        added->item.Duration = seconds;
        added->item.IsAudio = 1;
      }
    } catch (...) {
      // A probe that fails leaves the file as data.
    }
  }
  return added;
}

TQueueNode* TCompilation::AddFolder(TQueueNode& parent, const std::string& path,
                                    std::vector<std::pair<std::uint64_t, std::uint64_t>>& chain,
                                    bool listed, TTakenNames* taken) {
  std::u16string name = EntryName(path);
  if (name.size() > kMaxItemName) {
    Log(localization::GetLanguageTextWithValues(
        "11", "3", {"<#directoryname>=" + platform::Utf16ToUtf8(name)}));
    name = ShortenedName(name, true);
    Log(localization::GetLanguageTextWithValues(
        "11", "4", {"<#directoryname>=" + platform::Utf16ToUtf8(name)}));
  }
  ReplaceSemicolons(name);
  if (!ResolveNameClash(parent, path, name, true, listed, taken)) return nullptr;

  // A folder reached again through a link inside itself would never end.
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::pair<std::uint64_t, std::uint64_t> id{exists ? st.st_dev : 0, exists ? st.st_ino : 0};
  if (exists) {
    for (const auto& seen : chain) {
      if (seen == id) return nullptr;
    }
  }

  auto node = std::make_unique<TQueueNode>();
  node->item.Name = std::move(name);
  node->item.Path = path;
  node->item.IsFolder = 1;
  if (taken) taken->insert(platform::UpperText(node->item.Name));
  TQueueNode* folder = parent.Append(std::move(node));
  ++foldersAdded;
  if (!exists) return folder;  // a name that points at nothing stays an empty folder

  std::vector<platform::TListedEntry> entries;
  platform::ListFolder(path, entries);
  chain.push_back(id);
  TTakenNames children;  // the new folder starts empty
  children.reserve(entries.size());
  for (const auto& entry : entries) {
    std::string entryName = LastPathComponent(entry.path);
    if (!entryName.empty() && entryName[0] == '.') continue;
    if (entry.data.IsDirectory()) {
      AddFolder(*folder, entry.path, chain, true, &children);
      continue;
    }
    // Only plain files have contents to write; pipes and devices would block
    // or never end.
    // A link that leads nowhere is kept: a disc can hold it as a link.
    if (!entry.regularFile && !entry.brokenLink) continue;
    AddFile(*folder, entry.path, entry.brokenLink ? 0 : static_cast<std::int64_t>(entry.data.Size()), true,
            &children);
  }
  chain.pop_back();
  if (host_) host_->ProcessPendingEvents();
  return folder;
}

bool TCompilation::ResolveNameClash(const TQueueNode& parent, const std::string& path,
                                    std::u16string& name, bool folder, bool listed,
                                    const TTakenNames* taken) {
  const char* renamedKey = folder ? "4" : "2";
  const char* placeholder = folder ? "<#directoryname>=" : "<#filename>=";
  const std::string source = path.empty() ? std::string() : " (" + path + ")";
  if (FitOutsideName(name)) {
    Log(localization::GetLanguageTextWithValues(
        "11", renamedKey, {placeholder + platform::Utf16ToUtf8(name) + source}));
  }
  auto isTaken = [&](const std::u16string& candidate) {
    return taken ? taken->count(platform::UpperText(candidate)) != 0 : parent.FindChild(candidate) != nullptr;
  };
  if (!isTaken(name)) return true;
  // An item dropped or named by the user whose name is taken adds nothing.
  // Entries of one listed folder are distinct files even when their names
  // differ only in case (or met after the name rules): every one is kept.
  if (!listed) return false;
  name = UniqueChildName(name, folder, isTaken);
  Log(localization::GetLanguageTextWithValues(
      "11", renamedKey, {placeholder + platform::Utf16ToUtf8(name) + source}));
  return true;
}

void TCompilation::Log(const std::string& text) {
  if (host_) host_->LogLine(text);
}

void TCompilation::FitLoadedNames() {
  // A loaded tree comes from a file anyone may have made: every level gets
  // the rules of added items, so that no name is a path or a folder's own
  // entry and no two items of one folder share a name.
  std::vector<TQueueNode*> pending{root_.get()};
  while (!pending.empty()) {
    TQueueNode* parent = pending.back();
    pending.pop_back();
    TTakenNames taken;
    taken.reserve(parent->children.size());
    for (auto& child : parent->children) {
      child->parent = parent;
      std::u16string name = child->item.Name;
      ResolveNameClash(*parent, child->item.Path, name, child->IsFolder(), true, &taken);
      taken.insert(platform::UpperText(name));
      child->item.Name = std::move(name);
      if (!child->children.empty()) pending.push_back(child.get());
    }
  }
}

}  // namespace qmk::compilation
