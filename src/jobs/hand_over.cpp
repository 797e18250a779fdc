#include "jobs/hand_over.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "compilation/compilation.h"

#include "platform/ahead_worker.h"
#include "platform/find_data.h"
#include "platform/free_memory.h"
#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

namespace {

// The files of the tree in the order the hand-over takes them.
void CollectFiles(compilation::TQueueNode& node, std::vector<const compilation::QueueItem*>& files) {
  for (auto& child : node.children) {
    if (child->IsFolder())
      CollectFiles(*child, files);
    else
      files.push_back(&child->item);
  }
}

struct TProbe {
  struct stat st {};
  bool ok = false;
  // A symbolic link kept as a link: its own attributes in `st`, the target's
  // when it has one in `target`.
  bool link = false;
  bool targetFound = false;
  struct stat target {};
  std::string linkTarget;
};

// True unless `path` names a folder the user may not read or enter; a
// folder made in the compilation (no path) or gone from the disk is empty
// by nature.
bool FolderReadable(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  return faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
}

// The link at `path`, when it is one: its target text and what it points at.
bool ProbeLink(const std::string& path, TProbe& probe) {
  if (lstat(path.c_str(), &probe.st) != 0 || !S_ISLNK(probe.st.st_mode)) return false;
  std::string target(static_cast<size_t>(probe.st.st_size > 0 ? probe.st.st_size : 0) + 256, '\0');
  const ssize_t n = readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return false;
  target.resize(static_cast<size_t>(n));
  probe.link = true;
  probe.ok = true;
  probe.linkTarget = std::move(target);
  probe.targetFound = stat(path.c_str(), &probe.target) == 0;
  return true;
}

// The Rock Ridge name of an item: the source's own name bytes when the item
// carries the name it got when added (shortened, made readable or numbered
// for the other trees), else the name the user gave it.
std::string RockRidgeName(const compilation::QueueItem& item, bool folder) {
  if (!item.Path.empty() && compilation::IsAutomaticItemName(item.Name, item.Path, folder)) {
    std::string own = compilation::LastPathComponent(item.Path);
    if (!own.empty() && own != "/" && own.size() <= 255) return own;
  }
  return platform::Utf16ToUtf8(item.Name);
}

// What the engine records of a link kept as a link: its own attributes,
// with the identity of the file it points at, so that the trees that cannot
// hold links get that file's data when the image holds it too.
engine::TPosixInfo LinkInfo(const TProbe& probe) {
  engine::TPosixInfo info = engine::PosixInfoFromStat(probe.st);
  const bool toFile = probe.targetFound && S_ISREG(probe.target.st_mode);
  info.device = toFile ? probe.target.st_dev : 0;
  info.inode = toFile ? probe.target.st_ino : 0;
  return info;
}

}  // namespace

namespace {

bool AddLink(engine::TDiscForgePro& forge, const std::u16string& folder, const compilation::QueueItem& item,
             const TProbe& probe) {
  // The link has no data of its own: the layout gives it its target's when
  // the image holds that file.
  platform::TFindData data = platform::FindDataFromStat(probe.st, item.Path);
  data.attributes = platform::kAttrArchive;
  data.SetSize(0);
  const engine::TAddResult added = forge.AddFoundFile(folder, platform::PathToUtf16(item.Path), data, item.Name);
  if (!added.Added()) return false;
  forge.SetSourceInfo(*added.entry, LinkInfo(probe), RockRidgeName(item, false), probe.linkTarget);
  return true;
}

}  // namespace

std::string UnreadableFolderText(const std::string& path) { return "Error opening folder \\" + path + "\\"; }

std::string TooManyEntriesText() {
  return "Too many folders: an ISO 9660 disc holds at most " + std::to_string(engine::kMaxDirEntries) +
         " folders, the root included (its path tables number them with 16 bits)";
}

THandOver HandOverToEngine(compilation::TQueueNode& root, engine::TDiscForgePro& forge,
                           std::string& failedPath, const std::function<bool(bool)>& onItem, bool followLinks) {
  struct TFrame {
    std::unique_ptr<compilation::TQueueNode>* owner;  // the slot holding the node in its parent
    std::u16string folder;  // engine path of the folder that receives the node
    bool release = false;   // all of the node's items are handed over: free the node
  };
  // Each node is freed as soon as it is in the engine, so the tree and the
  // engine's copy of it are never both whole in memory. The tree was built
  // on another thread, whose arena the engine never reuses: the freed memory
  // is given back to the system from time to time.
  constexpr size_t kReturnEvery = 16384;
  size_t released = 0;
  auto release = [&](std::unique_ptr<compilation::TQueueNode>& owner) {
    owner.reset();
    if (++released >= kReturnEvery) {
      platform::ReturnFreedMemory();
      released = 0;
    }
  };
  // The files are looked up on a second thread, a stretch ahead of the
  // hand-over: the lookups and the engine's work on the names then share
  // the machine's cores. The prober only reads items the hand-over has not
  // reached, and a node is freed only after its lookup was taken.
  std::vector<const compilation::QueueItem*> files;
  CollectFiles(root, files);
  platform::TSourceOpener opener;
  platform::TAheadWorker<TProbe> probes(static_cast<uint32_t>(files.size()), [&](uint32_t i) {
    TProbe probe;
    if (!followLinks && ProbeLink(files[i]->Path, probe)) return probe;
    probe = TProbe{};
    probe.ok = opener.Probe(files[i]->Path, probe.st);
    return probe;
  });
  std::vector<TFrame> stack;
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back({&*it, u"\\"});
  THandOver result = THandOver::kDone;
  while (!stack.empty() && result == THandOver::kDone) {
    TFrame frame = std::move(stack.back());
    stack.pop_back();
    compilation::TQueueNode* node = frame.owner->get();
    if (frame.release) {
      release(*frame.owner);
      continue;
    }
    const compilation::QueueItem& item = node->item;
    // The engine's tables are full: the item would be refused like an
    // unreadable file, with the wrong reason.
    if (forge.FileCount() >= engine::kMaxFileEntries ||
        (node->IsFolder() && forge.FolderCount() >= engine::kMaxDirEntries)) {
      failedPath = item.Path.empty() ? platform::Utf16ToUtf8(item.Name) : item.Path;
      result = THandOver::kTooManyEntries;
      break;
    }
    if (node->IsFolder()) {
      // A link to a folder kept as a link: what lies behind it stays out.
      TProbe folderLink;
      if (!followLinks && !item.Path.empty() && ProbeLink(item.Path, folderLink)) {
        if (!AddLink(forge, frame.folder, item, folderLink)) {
          failedPath = item.Path;
          result = THandOver::kUnreadable;
          break;
        }
        // The lookups of the files below it were made ahead: they go unused.
        std::vector<const compilation::QueueItem*> skipped;
        CollectFiles(*node, skipped);
        for (size_t i = 0; i < skipped.size(); ++i) probes.Take();
        release(*frame.owner);
        if (onItem && !onItem(false)) result = THandOver::kStopped;
        continue;
      }
      // A folder of the disk that cannot be listed or entered was added
      // empty: its files would be missing from a disc that says done.
      if (!FolderReadable(item.Path)) {
        failedPath = item.Path;
        result = THandOver::kUnreadableFolder;
        break;
      }
      // A folder the engine refuses (a name no disc may carry) would lose
      // everything below it.
      engine::TDirEntry* created = forge.CreateFolder(frame.folder, item.Name);
      if (created == nullptr) {
        failedPath = item.Path.empty() ? platform::Utf16ToUtf8(item.Name) : item.Path;
        result = THandOver::kUnreadable;
        break;
      }
      struct stat folderStat {};
      if (!item.Path.empty() && created->entry != nullptr && stat(item.Path.c_str(), &folderStat) == 0) {
        forge.SetSourceInfo(*created->entry, engine::PosixInfoFromStat(folderStat), RockRidgeName(item, true));
      }
      std::u16string inner = (frame.folder == u"\\" ? u"\\" : frame.folder + u"\\") + item.Name;
      stack.push_back({frame.owner, {}, true});
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
        stack.push_back({&*it, inner});
      }
      if (onItem && !onItem(true)) result = THandOver::kStopped;
      continue;
    }
    // A source that became a pipe or a folder is refused without blocking.
    // What the lookup saw is what the engine records: the path is looked up once.
    const TProbe probe = probes.Take();
    const struct stat& st = probe.st;
    TProbe nowhere;
    if (!probe.ok && followLinks && ProbeLink(item.Path, nowhere)) {
      // A link that leads nowhere (or in a circle) has nothing to follow.
      release(*frame.owner);
      if (onItem && !onItem(false)) result = THandOver::kStopped;
      continue;
    }
    if (!probe.ok) {
      failedPath = item.Path;
      result = THandOver::kUnreadable;
      break;
    }
    if (probe.link) {
      if (!AddLink(forge, frame.folder, item, probe)) {
        failedPath = item.Path;
        result = THandOver::kUnreadable;
        break;
      }
      release(*frame.owner);
      if (onItem && !onItem(false)) result = THandOver::kStopped;
      continue;
    }
    // The path keeps its exact bytes, UTF-8 or not, so the file is read from
    // where it is.
    const engine::TAddResult added = forge.AddFoundFile(frame.folder, platform::PathToUtf16(item.Path),
                                                        platform::FindDataFromStat(st, item.Path), item.Name);
    if (!added.Added()) {
      failedPath = item.Path;
      result = THandOver::kUnreadable;
      break;
    }
    forge.SetSourceInfo(*added.entry, engine::PosixInfoFromStat(st), RockRidgeName(item, false));
    release(*frame.owner);
    if (onItem && !onItem(false)) result = THandOver::kStopped;
  }
  // Whatever was not handed over goes too: the tree is empty afterwards.
  probes.Stop();
  decltype(root.children)().swap(root.children);
  platform::ReturnFreedMemory();
  return result;
}

}  // namespace qmk::jobs
