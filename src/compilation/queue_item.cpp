/*
 * Maintains the compilation's tree structure. Each node owns its children through unique_ptr and
 * keeps a plain pointer back to its parent. Insert and Append set that pointer, and Detach clears
 * it and hands ownership back. Row and Contains walk these links rather than any stored position.
 * CloneTree makes an independent deep copy of a subtree.
 */
#include "compilation/queue_item.h"

#include "platform/case_fold.h"

namespace qmk::compilation {

// Returns -1 for a node without a parent, or one missing from its parent's list. The search is
// linear in the number of siblings.
int TQueueNode::Row() const {
  if (!parent) return -1;
  for (std::size_t i = 0; i < parent->children.size(); ++i) {
    if (parent->children[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

// Returns the first child whose name matches ignoring case, or null.
TQueueNode* TQueueNode::FindChild(std::u16string_view name) const {
  for (const auto& child : children) {
    if (platform::EqualNoCase(child->item.Name, name)) return child.get();
  }
  return nullptr;
}

TQueueNode* TQueueNode::Append(std::unique_ptr<TQueueNode> child) {
  return Insert(children.size(), std::move(child));
}

// An index past the end is clamped to the end. The returned pointer stays valid while the tree
// owns the node.
TQueueNode* TQueueNode::Insert(std::size_t index, std::unique_ptr<TQueueNode> child) {
  child->parent = this;
  if (index > children.size()) index = children.size();
  TQueueNode* raw = child.get();
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  return raw;
}

// Returns null for the root or any unparented node. Otherwise the caller becomes the owner.
std::unique_ptr<TQueueNode> TQueueNode::Detach() {
  int row = Row();
  if (row < 0) return nullptr;
  std::unique_ptr<TQueueNode> self = std::move(parent->children[static_cast<std::size_t>(row)]);
  parent->children.erase(parent->children.begin() + row);
  parent = nullptr;
  return self;
}

// True also when other is this node itself, since the walk starts at other.
bool TQueueNode::Contains(const TQueueNode* other) const {
  for (const TQueueNode* n = other; n; n = n->parent) {
    if (n == this) return true;
  }
  return false;
}

// The item and any track edit are copied, and each child copy's parent is set to the new node.
std::unique_ptr<TQueueNode> CloneTree(const TQueueNode& node) {
  auto copy = std::make_unique<TQueueNode>();
  copy->item = node.item;
  if (node.track) copy->track = std::make_unique<TTrackEdit>(*node.track);
  copy->children.reserve(node.children.size());
  for (const auto& child : node.children) {
    auto childCopy = CloneTree(*child);
    childCopy->parent = copy.get();
    copy->children.push_back(std::move(childCopy));
  }
  return copy;
}

}  // namespace qmk::compilation
