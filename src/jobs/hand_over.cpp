#include "jobs/hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/text_codec.h"

namespace qmk::jobs {

THandOver HandOverToEngine(const compilation::TQueueNode& root, engine::TDiscForgePro& forge,
                           std::string& failedPath, const std::function<bool(bool)>& onItem) {
  struct TFrame {
    const compilation::TQueueNode* node;
    std::u16string folder;  // engine path of the folder that receives the node
  };
  std::vector<TFrame> stack;
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back({it->get(), u"\\"});
  while (!stack.empty()) {
    TFrame frame = std::move(stack.back());
    stack.pop_back();
    const compilation::QueueItem& item = frame.node->item;
    if (frame.node->IsFolder()) {
      forge.CreateFolder(frame.folder, item.Name);
      std::u16string inner = (frame.folder == u"\\" ? u"\\" : frame.folder + u"\\") + item.Name;
      for (auto it = frame.node->children.rbegin(); it != frame.node->children.rend(); ++it) {
        stack.push_back({it->get(), inner});
      }
      if (onItem && !onItem(true)) return THandOver::kStopped;
      continue;
    }
    // Non-blocking, so that a source that became a pipe cannot hang the job.
    int fd = open(item.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      failedPath = item.Path;
      return THandOver::kUnreadable;
    }
    close(fd);
    forge.AddFile(frame.folder, platform::Utf8ToUtf16(item.Path), u"", item.Name);
    if (onItem && !onItem(false)) return THandOver::kStopped;
  }
  return THandOver::kDone;
}

}  // namespace qmk::jobs
