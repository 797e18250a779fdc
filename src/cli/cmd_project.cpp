// project: what a project file holds.
#include <iostream>

#include "cli/cli_command.h"
#include "compilation/item_texts.h"
#include "compilation/project_file.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

// Prints the tree depth-first, indenting each level by two more spaces. Folders end in "/", files
// show their size and, for audio, their duration, and every line ends with the path column. Each
// child is printed before its own children.
void PrintNode(const compilation::TQueueNode& node, int depth) {
  for (const auto& child : node.children) {
    const compilation::QueueItem& item = child->item;
    std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ')
              << platform::TerminalSafeText(platform::Utf16ToUtf8(item.Name));
    if (item.IsFolder) {
      std::cout << "/";
    } else {
      std::cout << "  " << item.Size << " bytes";
      if (item.IsAudio) std::cout << "  " << compilation::DurationText(item.Duration);
    }
    std::cout << "  "
              << platform::TerminalSafeText(compilation::ColumnText(*child, compilation::kColumnPath, false))
              << "\n";
    PrintNode(*child, depth + 1);
  }
}

int RunProject(const TGlobalOptions&, const std::vector<std::string>& args) {
  // Exactly two arguments are accepted, "list" and a file name.
  if (args.size() != 2 || args[0] != "list")
    return UsageError("project", "usage: project list FILE.qmk");
  compilation::TCompilation tree;
  std::string volumeName;
  if (!compilation::LoadProject(args[1], tree, volumeName)) {
    std::cerr << "Error opening file \\" << platform::TerminalSafeText(args[1]) << "\\\n";
    return kExitFailed;
  }
  // The volume name comes first, then the root's children at depth 0.
  std::cout << "Volume: " << platform::TerminalSafeText(volumeName) << "\n";
  PrintNode(tree.Root(), 0);
  return kExitOk;
}

TCliCommandRegistrar registrar({"project", "project list FILE.qmk", RunProject});

}  // namespace
}  // namespace qmk::cli
