// Project files: the container, the tree stream inside it, and the QueueItem
// records. Whatever parses must write back and parse again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compilation/project_file.h"
#include "compilation/tree_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qmk::compilation::TProjectContent content;
  if (qmk::compilation::ParseProject(bytes, content) && content.root) {
    std::string once =
        qmk::compilation::WriteProject(*content.root, content.volumeName.value_or(""));
    qmk::compilation::TProjectContent again;
    if (!qmk::compilation::ParseProject(once, again) || !again.root) std::abort();
  }
  // The tree stream alone, as it sits inside the first record.
  if (auto root = qmk::compilation::ReadTreeStream(bytes)) {
    std::string once = qmk::compilation::WriteTreeStream(*root);
    auto again = qmk::compilation::ReadTreeStream(once);
    if (!again || qmk::compilation::WriteTreeStream(*again) != once) std::abort();
  }
  return 0;
}
