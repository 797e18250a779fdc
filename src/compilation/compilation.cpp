/*
 * Keeps the compilation as a tree of TQueueNode under root_, whose item is always flagged as a
 * folder, and edits it. Rename and NewFolder trim and cut a name, check it with IsValidItemName,
 * and refuse a name any sibling already has according to FindChild. Delete and Move first put the
 * selection in display order with SortInTreeOrder and drop any node inside one already chosen.
 * Sort and HeaderClick reorder every level with folders kept apart from files. ReplaceRoot
 * installs a loaded tree and repairs its names, while TakeRoot hands the current tree out and
 * leaves an empty root.
 */
#include "compilation/compilation.h"

#include <algorithm>
#include <unordered_map>

#include "localization/language_text.h"
#include "platform/case_fold.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

std::u16string Trim(std::u16string_view text) {
  // Any code at or below space counts, so control characters are trimmed along with blanks.
  auto isSpace = [](char16_t ch) { return ch <= u' '; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::string NameMessage(const char* key, const std::u16string& name) {
  return localization::GetLanguageTextWithValues("1", key,
                                                 {"<#value>=" + platform::Utf16ToUtf8(name)});
}

// Recurses through every level without counting the starting node itself. Only items flagged as
// audio add their duration, so a file with Duration -1 never lowers the total.
void AddTotals(const TQueueNode& node, TTotals& totals) {
  for (const auto& child : node.children) {
    if (child->IsFolder()) {
      ++totals.folders;
      AddTotals(*child, totals);
    } else {
      ++totals.files;
      totals.bytes += child->item.Size;
      if (child->item.IsAudio) {
        totals.audioSeconds += child->item.Duration;
        totals.anyAudio = true;
      }
    }
  }
}

// Pre-order: each node comes before its descendants, and the starting node is not included.
void CollectPreOrder(TQueueNode& node, std::vector<TQueueNode*>& out) {
  for (auto& child : node.children) {
    out.push_back(child.get());
    CollectPreOrder(*child, out);
  }
}

// Three-way result built from operator< alone: -1, 0 or 1.
template <typename T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// The order of two items by one column; equal ones by name.
int CompareBy(const QueueItem& a, const QueueItem& b, int column) {
  int order = 0;
  switch (column) {
    case 1: order = Compare(a.Path, b.Path); break;
    // Durations are compared only when both items are audio; a mixed pair, or two data files, is
    // compared by size.
    case 2: order = a.IsAudio && b.IsAudio ? Compare(a.Duration, b.Duration) : Compare(a.Size, b.Size); break;
    case 3: order = platform::UpperText(platform::Utf8ToUtf16(a.TypeName)).compare(
                platform::UpperText(platform::Utf8ToUtf16(b.TypeName)));
      break;
    case 4: order = Compare(a.Modified, b.Modified); break;
    case 5: order = Compare(a.Attributes, b.Attributes); break;
    default: break;
  }
  // Ties, and columns 0 or unknown, fall back to a case-insensitive name order.
  if (order == 0) order = platform::UpperText(a.Name).compare(platform::UpperText(b.Name));
  return order;
}

void SortLevel(TQueueNode& node, int column, bool ascending) {
  // The stable sort keeps the current order of items that compare equal, and the recursion sorts
  // every level.
  std::stable_sort(
      node.children.begin(), node.children.end(),
      [ascending, column](const std::unique_ptr<TQueueNode>& a, const std::unique_ptr<TQueueNode>& b) {
        // Attribute bit 0x10 also marks a folder. Folders come first when ascending and last when
        // descending, because the whole order is reversed.
        bool folderA = (a->item.Attributes & 0x10) != 0 || a->IsFolder();
        bool folderB = (b->item.Attributes & 0x10) != 0 || b->IsFolder();
        const int order = folderA != folderB ? (folderA ? -1 : 1) : CompareBy(a->item, b->item, column);
        return ascending ? order < 0 : order > 0;
      });
  for (auto& child : node.children) SortLevel(*child, column, ascending);
}

}  // namespace

TTotals TotalsBelow(const TQueueNode& node) {
  TTotals totals;
  AddTotals(node, totals);
  return totals;
}

bool IsValidItemName(std::u16string_view name) {
  if (name.size() > 260 || platform::HasControlCharacter(name)) return false;
  if (name == u"." || name == u"..") return false;
  return name.find_first_of(u"/\\*\"<>|") == std::u16string_view::npos;
}

TCompilation::TCompilation(ICompilationHost* host, IDurationProbe* probe)
    : host_(host), probe_(probe), root_(std::make_unique<TQueueNode>()) {
  root_->item.IsFolder = 1;
}

TCompilation::~TCompilation() = default;

// Removes only the first top-level child whose path or name equals the text, ignoring case.
// Erasing the owning pointer destroys its subtree.
bool TCompilation::RemoveTopLevel(std::string_view text) {
  std::u16string wanted = platform::Utf8ToUtf16(text);
  for (std::size_t i = 0; i < root_->children.size(); ++i) {
    const QueueItem& item = root_->children[i]->item;
    if (platform::EqualNoCase(platform::Utf8ToUtf16(item.Path), wanted) ||
        platform::EqualNoCase(item.Name, wanted)) {
      root_->children.erase(root_->children.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void TCompilation::Clear() {
  root_->children.clear();
  importedSession = 0;
}

// A loaded tree may carry stale parent links and any names: FitLoadedNames resets the links and
// applies the naming rules before the tree is shown.
void TCompilation::ReplaceRoot(std::unique_ptr<TQueueNode> root) {
  root_ = std::move(root);
  root_->parent = nullptr;
  root_->item.IsFolder = 1;
  FitLoadedNames();
  importedSession = 0;
  if (host_ && !root_->children.empty()) host_->ShowTree();
}

// The new root copies the old root's item without its name. The old tree, with its children, is
// returned to the caller.
std::unique_ptr<TQueueNode> TCompilation::TakeRoot() {
  auto empty = std::make_unique<TQueueNode>();
  empty->item = root_->item;
  empty->item.Name.clear();
  std::swap(empty, root_);
  root_->children.clear();
  importedSession = 0;
  return empty;
}

TEditResult TCompilation::Rename(TQueueNode& node, std::u16string_view text, std::string& message) {
  // The root cannot be renamed, and nothing is renamed while a project is loading. Empty input
  // after trimming leaves the name unchanged.
  if (loadingProject || node.parent == nullptr) return TEditResult::Ignored;
  std::u16string name = Trim(text);
  if (name.empty()) return TEditResult::Ignored;
  // The name is cut before validation, so an over-long name is shortened rather than refused.
  if (name.size() > kMaxItemName) name.resize(kMaxItemName);
  if (!IsValidItemName(name)) {
    message = NameMessage("0", name);
    return TEditResult::InvalidName;
  }
  // The node itself counts: a change of letter case only is refused.
  if (node.parent->FindChild(name)) {
    message = NameMessage("1", name);
    return TEditResult::DuplicateName;
  }
  node.item.Name = std::move(name);
  return TEditResult::Done;
}

TEditResult TCompilation::NewFolder(TQueueNode* focused, std::u16string_view answer, double now,
                                    std::string& message, TQueueNode** created) {
  TQueueNode* target = root_.get();
  // The target is a focused folder itself, or the parent of a focused file; with nothing focused,
  // the root is used.
  if (focused && focused != root_.get()) target = focused->IsFolder() ? focused : focused->parent;
  std::u16string name = Trim(answer);
  if (name.empty()) return TEditResult::Ignored;
  if (name.size() > kMaxItemName) name.resize(kMaxItemName);
  for (auto& ch : name) {
    if (ch == u';') ch = u'_';
  }
  if (!IsValidItemName(name)) {
    message = NameMessage("0", name);
    return TEditResult::InvalidName;
  }
  if (target->FindChild(name)) {
    message = NameMessage("1", name);
    return TEditResult::DuplicateName;
  }
  // ShowTree runs before the first item is appended to an empty tree.
  if (host_ && root_->children.empty()) host_->ShowTree();
  auto node = std::make_unique<TQueueNode>();
  node->item.Name = std::move(name);
  node->item.Attributes = kHandMadeFolderAttributes;
  node->item.Modified = now;
  node->item.TypeName = "inode/directory";
  node->item.IsFolder = 1;
  node->item.IconsResolved = 1;
  node->item.DetailsLoaded = 1;
  TQueueNode* added = target->Append(std::move(node));
  if (created) *created = added;
  return TEditResult::Done;
}

void TCompilation::Delete(const std::vector<TQueueNode*>& selected) {
  std::vector<TQueueNode*> nodes = selected;
  SortInTreeOrder(nodes);
  // Walking in tree order, a node below an earlier one is gone with it.
  std::vector<TQueueNode*> removed;
  // Null entries and the root are skipped. SortInTreeOrder has already removed duplicates.
  for (TQueueNode* node : nodes) {
    if (!node || node == root_.get()) continue;
    bool below = false;
    for (TQueueNode* gone : removed) {
      if (gone->Contains(node)) below = true;
    }
    if (below) continue;
    removed.push_back(node);
  }
  // The nodes are detached last first; the owning pointer Detach returns is discarded here, which
  // destroys each node and its subtree.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) (*it)->Detach();
}

void TCompilation::Move(std::vector<TQueueNode*> selected, TQueueNode* target,
                        TDropPosition position) {
  SortInTreeOrder(selected);
  // Only the topmost selected nodes move; their subtrees come along.
  std::vector<TQueueNode*> moving;
  for (TQueueNode* node : selected) {
    if (!node || node == root_.get()) continue;
    bool below = false;
    for (TQueueNode* m : moving) {
      if (m->Contains(node)) below = true;
    }
    if (!below) moving.push_back(node);
  }
  // A drop on the root, or on no target, appends the nodes at the end of the root.
  if (target == root_.get()) target = nullptr;
  if (!target) position = TDropPosition::Nowhere;
  // A file takes drops before itself whatever the position.
  if (target && !target->IsFolder()) position = TDropPosition::Above;
  // Dropping nodes into themselves or next to themselves inside a moved
  // subtree cannot work; those nodes stay.
  std::erase_if(moving, [&](TQueueNode* node) {
    if (!target) return false;
    if (position == TDropPosition::On) return node->Contains(target);
    return node->Contains(target->parent) || node == target;
  });
  if (moving.empty()) return;

  for (TQueueNode* node : moving) {
    std::unique_ptr<TQueueNode> owned = node->Detach();
    switch (position) {
      case TDropPosition::Nowhere:
        root_->Append(std::move(owned));
        break;
      case TDropPosition::On:
        target->Append(std::move(owned));
        break;
      case TDropPosition::Above:
        // Each insert goes at the target's current row, so several moved nodes land before it in
        // their tree order.
        target->parent->Insert(static_cast<std::size_t>(target->Row()), std::move(owned));
        break;
      case TDropPosition::Below: {
        // Each following node goes after the one moved before it.
        TQueueNode* raw =
            target->parent->Insert(static_cast<std::size_t>(target->Row()) + 1, std::move(owned));
        // Advancing the target keeps the moved nodes in order: a, b dropped below x give x, a, b.
        target = raw;
        break;
      }
    }
  }
}

void TCompilation::Sort(int column, bool ascending) {
  SortLevel(*root_, column, ascending);
}

bool TCompilation::HeaderClick(int column, bool leftButton) {
  // Right clicks and negative columns do nothing and return false.
  if (!leftButton || column < 0) return false;
  // The first click on a column sorts it ascending; the next ones flip it.
  if (sortActive && sortColumn == column) {
    sortAscending = !sortAscending;
  } else {
    sortActive = true;
    sortColumn = column;
    sortAscending = true;
  }
  Sort(sortColumn, sortAscending);
  return true;
}

std::vector<TQueueNode*> TCompilation::AllNodes() {
  std::vector<TQueueNode*> out;
  CollectPreOrder(*root_, out);
  return out;
}

void TCompilation::SortInTreeOrder(std::vector<TQueueNode*>& nodes) {
  // The path of rows from the root orders nodes the way they are shown.
  auto key = [](const TQueueNode* node) {
    std::vector<int> rows;
    // The key is the list of rows from the root down, e.g. [0], [0, 2], [1]. Vector comparison
    // puts a parent, whose key is a prefix, before its children.
    for (const TQueueNode* n = node; n && n->parent; n = n->parent) rows.push_back(n->Row());
    std::reverse(rows.begin(), rows.end());
    return rows;
  };
  std::vector<std::pair<std::vector<int>, TQueueNode*>> keyed;
  for (TQueueNode* n : nodes) {
    if (n) keyed.emplace_back(key(n), n);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  nodes.clear();
  for (auto& k : keyed) {
    // Sorting puts repeated pointers next to each other, so only adjacent repeats need to be
    // skipped; null entries were dropped above.
    if (nodes.empty() || nodes.back() != k.second) nodes.push_back(k.second);
  }
}

}  // namespace qmk::compilation
