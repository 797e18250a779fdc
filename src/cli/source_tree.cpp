/*
 * Builds an in-memory tree of the files and folders named on the command line, cutting names to
 * 106 UTF-16 units and replacing semicolons, then hands the tree to a TDiscForgePro. AddPath walks
 * folders recursively, skipping dot entries and anything that is not a regular file. HandOver then
 * walks the tree in order, creating each folder before its contents and checking that every file
 * can still be opened.
 */
#include "cli/source_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/case_fold.h"
#include "platform/find_data.h"
#include "platform/text_codec.h"

namespace qmk::cli {

namespace {

constexpr size_t kMaxItemName = 106;
// A file of exactly 4294967296 bytes is still accepted; only larger ones are logged and left out.
constexpr uint64_t kMaxFileSize = 4294967296ull;

// Example: "/a/b/" gives "b", "abc" gives "abc", and "/" gives an empty name.
std::string LastComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t pos = path.rfind('/', end - 1);
  return pos == std::string::npos ? path.substr(0, end) : path.substr(pos + 1, end - pos - 1);
}

// Names compare without case, so a later "A.TXT" beside "a.txt" is dropped silently and the first
// one stays.
bool HasChild(const TSourceItem& parent, const std::u16string& name) {
  for (const auto& c : parent.children) {
    if (platform::EqualNoCase(c->name, name)) return true;
  }
  return false;
}

void ReplaceSemicolons(std::u16string& name) {
  for (auto& ch : name) {
    if (ch == u';') ch = u'_';
  }
}

}  // namespace

std::string FileTooLargeText(const std::string& path) {
  return "Error File: \"" + path + "\" is larger than 4294967296 Bytes. Files larger than 4.2 GB are not supported.";
}

bool TSourceTree::AddPath(const std::string& path) {
  struct stat st;
  // False only when the path cannot be stat'ed; a file that is too large still returns true.
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::pair<uint64_t, uint64_t>> chain;
    AddFolder(root_, path, chain);
  } else {
    AddFile(root_, path, static_cast<uint64_t>(st.st_size));
  }
  return true;
}

void TSourceTree::AddFile(TSourceItem& parent, const std::string& path, uint64_t size) {
  if (size > kMaxFileSize) {
    log_(FileTooLargeText(path));
    return;
  }
  std::u16string name = platform::Utf8ToUtf16(LastComponent(path));
  if (name.size() > kMaxItemName) {
    log_("File name length > 106 " + platform::Utf16ToUtf8(name));
    // Keeps the extension: a 120-unit name ending in ".txt" becomes its first 102 units plus
    // ".txt". An extension of 106 units or more is dropped and the name is simply cut.
    size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
    if (ext.size() >= kMaxItemName) ext.clear();
    name = name.substr(0, kMaxItemName - ext.size()) + ext;
    log_("File renamed to " + platform::Utf16ToUtf8(name));
  }
  ReplaceSemicolons(name);
  // The duplicate check runs on the shortened name, so two long names that shorten to the same
  // text collapse into one.
  if (HasChild(parent, name)) return;
  auto item = std::make_unique<TSourceItem>();
  item->name = std::move(name);
  item->path = path;
  item->size = size;
  parent.children.push_back(std::move(item));
  ++files_;
}

void TSourceTree::AddFolder(TSourceItem& parent, const std::string& path,
                            std::vector<std::pair<uint64_t, uint64_t>>& chain) {
  std::u16string name = platform::Utf8ToUtf16(LastComponent(path));
  if (name.size() > kMaxItemName) {
    log_("Folder name length > 106 " + platform::Utf16ToUtf8(name));
    name.resize(kMaxItemName);
    log_("Folder renamed to " + platform::Utf16ToUtf8(name));
  }
  ReplaceSemicolons(name);
  if (HasChild(parent, name)) return;

  // A folder reached again through a link inside itself would never end.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  // The chain holds the (device, inode) of the folders on the current path only and is popped
  // after each folder, so a folder reached through two separate branches is added twice; only
  // loops are stopped.
  std::pair<uint64_t, uint64_t> id{st.st_dev, st.st_ino};
  for (const auto& seen : chain) {
    if (seen == id) return;
  }

  auto item = std::make_unique<TSourceItem>();
  item->name = std::move(name);
  item->path = path;
  item->isFolder = true;
  TSourceItem& folder = *item;
  parent.children.push_back(std::move(item));
  ++folders_;

  std::vector<platform::TListedEntry> entries;
  platform::ListFolder(path, entries);
  chain.push_back(id);
  for (const auto& e : entries) {
    std::string entryName = LastComponent(e.path);
    // Entries whose name starts with a dot are left out.
    if (!entryName.empty() && entryName[0] == '.') continue;
    if (e.data.IsDirectory()) {
      AddFolder(folder, e.path, chain);
      continue;
    }
    // Only regular files have contents to write; pipes and devices would
    // block or never end.
    if (!e.regularFile) continue;
    AddFile(folder, e.path, e.data.Size());
  }
  chain.pop_back();
}

bool TSourceTree::HandOver(engine::TDiscForgePro& forge, std::string& failedPath) const {
  struct TFrame {
    const TSourceItem* item;
    std::u16string path;
  };
  std::vector<TFrame> stack;
  // Children go onto the stack in reverse so they come off in their original order; root items sit
  // under the backslash path.
  for (auto it = root_.children.rbegin(); it != root_.children.rend(); ++it) stack.push_back({it->get(), u"\\"});
  while (!stack.empty()) {
    TFrame f = std::move(stack.back());
    stack.pop_back();
    if (f.item->isFolder) {
      forge.CreateFolder(f.path, f.item->name);
      // Example: folder "a" at the root gives \a, and its folder "b" gives \a\b.
      std::u16string inner = (f.path == u"\\" ? u"\\" : f.path + u"\\") + f.item->name;
      for (auto it = f.item->children.rbegin(); it != f.item->children.rend(); ++it) {
        stack.push_back({it->get(), inner});
      }
    } else {
      // A source that cannot be read now would stop the write later.
      int fd = open(f.item->path.c_str(), O_RDONLY | O_CLOEXEC);
      // At the first file that cannot be opened the walk stops with false, although the folders
      // and files before it have already been passed to the forge.
      if (fd < 0) {
        failedPath = f.item->path;
        return false;
      }
      close(fd);
      forge.AddFile(f.path, platform::Utf8ToUtf16(f.item->path), u"", f.item->name);
    }
  }
  return true;
}

}  // namespace qmk::cli
