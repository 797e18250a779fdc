#include "jobs/hand_over.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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
};

// True unless `path` names a folder the user may not read or enter; a
// folder made in the compilation (no path) or gone from the disk is empty
// by nature.
bool FolderReadable(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  return faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string UnreadableFolderText(const std::string& path) { return "Error opening folder \\" + path + "\\"; }

std::string TooManyEntriesText() {
  return "Too many files and folders: one disc holds at most " + std::to_string(engine::kMaxFileEntries) +
         " files and folders, of which at most " + std::to_string(engine::kMaxDirEntries) + " folders";
}

THandOver HandOverToEngine(compilation::TQueueNode& root, engine::TDiscForgePro& forge,
                           std::string& failedPath, const std::function<bool(bool)>& onItem) {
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
      // A folder of the disk that cannot be listed or entered was added
      // empty: its files would be missing from a disc that says done.
      if (!FolderReadable(item.Path)) {
        failedPath = item.Path;
        result = THandOver::kUnreadableFolder;
        break;
      }
      // A folder the engine refuses (a name no disc may carry) would lose
      // everything below it.
      if (!forge.CreateFolder(frame.folder, item.Name)) {
        failedPath = item.Path.empty() ? platform::Utf16ToUtf8(item.Name) : item.Path;
        result = THandOver::kUnreadable;
        break;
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
    if (!probe.ok) {
      failedPath = item.Path;
      result = THandOver::kUnreadable;
      break;
    }
    // The path keeps its exact bytes, UTF-8 or not, so the file is read from
    // where it is.
    if (!forge.AddFoundFile(frame.folder, platform::PathToUtf16(item.Path),
                            platform::FindDataFromStat(st, item.Path), item.Name).Added()) {
      failedPath = item.Path;
      result = THandOver::kUnreadable;
      break;
    }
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
