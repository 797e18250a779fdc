#include "jobs/hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

THandOver HandOverToEngine(compilation::TQueueNode& root, engine::TDiscForgePro& forge,
                           std::string& failedPath, const std::function<bool(bool)>& onItem) {
  struct TFrame {
    compilation::TQueueNode* node;
    std::u16string folder;  // engine path of the folder that receives the node
    bool release = false;   // all of the node's items are handed over: free them
  };
  std::vector<TFrame> stack;
  stack.push_back({&root, {}, true});
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back({it->get(), u"\\"});
  while (!stack.empty()) {
    TFrame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.release) {
      decltype(frame.node->children)().swap(frame.node->children);
      continue;
    }
    const compilation::QueueItem& item = frame.node->item;
    if (frame.node->IsFolder()) {
      // A folder the engine refuses (a name no disc may carry) would lose
      // everything below it.
      if (!forge.CreateFolder(frame.folder, item.Name)) {
        failedPath = item.Path.empty() ? platform::Utf16ToUtf8(item.Name) : item.Path;
        return THandOver::kUnreadable;
      }
      std::u16string inner = (frame.folder == u"\\" ? u"\\" : frame.folder + u"\\") + item.Name;
      stack.push_back({frame.node, {}, true});
      for (auto it = frame.node->children.rbegin(); it != frame.node->children.rend(); ++it) {
        stack.push_back({it->get(), inner});
      }
      if (onItem && !onItem(true)) return THandOver::kStopped;
      continue;
    }
    // A source that became a pipe or a folder is refused without blocking.
    int fd = platform::OpenRegularFile(item.Path);
    if (fd < 0) {
      failedPath = item.Path;
      return THandOver::kUnreadable;
    }
    close(fd);
    // The path keeps its exact bytes, UTF-8 or not, so the file is read from
    // where it is.
    if (!forge.AddFile(frame.folder, platform::PathToUtf16(item.Path), u"", item.Name).Added()) {
      failedPath = item.Path;
      return THandOver::kUnreadable;
    }
    if (onItem && !onItem(false)) return THandOver::kStopped;
  }
  return THandOver::kDone;
}

}  // namespace qmk::jobs
