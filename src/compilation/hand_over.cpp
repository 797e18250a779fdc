#include "compilation/hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

bool HandOverToEngine(const TQueueNode& root, engine::TDiscForgePro& forge, std::string& failedPath,
                      const std::function<void()>& onFile) {
  struct TFrame {
    const TQueueNode* node;
    std::u16string folder;  // engine path of the folder that receives the node
  };
  std::vector<TFrame> stack;
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it)
    stack.push_back({it->get(), u"\\"});
  while (!stack.empty()) {
    TFrame frame = std::move(stack.back());
    stack.pop_back();
    const QueueItem& item = frame.node->item;
    if (frame.node->IsFolder()) {
      // A folder the engine refuses (a name no disc may carry) would lose
      // everything below it.
      if (!forge.CreateFolder(frame.folder, item.Name)) {
        failedPath = item.Path.empty() ? platform::Utf16ToUtf8(item.Name) : item.Path;
        return false;
      }
      std::u16string inner = (frame.folder == u"\\" ? u"\\" : frame.folder + u"\\") + item.Name;
      for (auto it = frame.node->children.rbegin(); it != frame.node->children.rend(); ++it) {
        stack.push_back({it->get(), inner});
      }
      continue;
    }
    int fd = platform::OpenRegularFile(item.Path);
    if (fd < 0) {
      failedPath = item.Path;
      return false;
    }
    close(fd);
    // The path keeps its exact bytes, UTF-8 or not, so the file is read from
    // where it is.
    if (!forge.AddFile(frame.folder, platform::PathToUtf16(item.Path), u"", item.Name).Added()) {
      failedPath = item.Path;
      return false;
    }
    if (onFile) onFile();
  }
  return true;
}

}  // namespace qmk::compilation
