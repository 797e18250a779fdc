// Project files: the container, the tree stream inside it, and the QueueItem
// records. Whatever parses must write back and parse again to the same bytes,
// and once loaded into a compilation no name may be a path, a folder's own
// entry or taken twice in one folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compilation/project_file.h"
#include "compilation/tree_stream.h"
#include "platform/case_fold.h"

namespace {

void CheckNames(const qmk::compilation::TQueueNode& root) {
  std::vector<const qmk::compilation::TQueueNode*> pending{&root};
  while (!pending.empty()) {
    const qmk::compilation::TQueueNode* node = pending.back();
    pending.pop_back();
    std::unordered_set<std::u16string> seen;
    for (const auto& child : node->children) {
      const std::u16string& name = child->item.Name;
      if (name.empty() || name == u"." || name == u".." ||
          name.find_first_of(u"/\\") != std::u16string::npos || child->parent != node)
        std::abort();
      if (!seen.insert(qmk::platform::UpperText(name)).second) std::abort();
      pending.push_back(child.get());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qmk::compilation::TProjectContent content;
  if (qmk::compilation::ParseProject(bytes, content) && content.root) {
    std::string once =
        qmk::compilation::WriteProject(*content.root, content.volumeName.value_or(""));
    qmk::compilation::TProjectContent again;
    if (!qmk::compilation::ParseProject(once, again) || !again.root) std::abort();
    qmk::compilation::TCompilation loaded;
    loaded.ReplaceRoot(std::move(content.root));
    CheckNames(loaded.Root());
  }
  // The tree stream alone, as it sits inside the first record.
  if (auto root = qmk::compilation::ReadTreeStream(bytes)) {
    std::string once = qmk::compilation::WriteTreeStream(*root);
    auto again = qmk::compilation::ReadTreeStream(once);
    if (!again || qmk::compilation::WriteTreeStream(*again) != once) std::abort();
  }
  return 0;
}
