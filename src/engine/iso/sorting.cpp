#include <algorithm>
#include <deque>

#include "engine/iso/layout.h"
#include "engine/iso/rock_ridge.h"
#include "platform/case_fold.h"

namespace qmk::engine::iso {

namespace {

// Byte-wise comparison with a-z folded to upper case.
int CompareShortNames(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void SortFolderList(TDirEntry& d) {
  // Rebuilding the list by inserting each entry before the first one whose
  // name is not smaller leaves equal names in reverse insertion order: a
  // stable sort by (name, insertion position descending) gives the same.
  std::vector<std::pair<TFileEntry*, size_t>> keyed;
  keyed.reserve(d.entries.size());
  for (size_t i = 0; i < d.entries.size(); ++i) keyed.emplace_back(d.entries[i], i);
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    int c = CompareShortNames(x.first->shortName, y.first->shortName);
    if (c != 0) return c < 0;
    return x.second > y.second;
  });
  for (size_t i = 0; i < keyed.size(); ++i) d.entries[i] = keyed[i].first;
}

// Path table order. Sorting by (parent number, long name) and renumbering
// until nothing moves settles on the breadth-first order in which each
// folder's subfolders follow their parents' order and are sorted by name;
// that order is built here directly, with the parents of one tree.
std::vector<TDirEntry*> PathTableOrder(const TImageBuilder& b, bool joliet) {
  std::vector<TDirEntry*> order;
  order.reserve(b.dirsA.size());
  order.push_back(b.root);
  std::vector<std::vector<TDirEntry*>> children(b.dirsA.size());
  std::unordered_map<const TDirEntry*, size_t> position;
  position.reserve(b.dirsA.size());
  for (size_t i = 0; i < b.dirsA.size(); ++i) position[b.dirsA[i]] = i;
  for (size_t i = 1; i < b.dirsA.size(); ++i) {
    TDirEntry* d = b.dirsA[i];
    if (joliet && d->entry != nullptr && d->entry->rockRidgeOnly) continue;
    children[position[joliet ? d->parent : IsoParent(*d)]].push_back(d);
  }
  for (size_t head = 0; head < order.size(); ++head) {
    auto& kids = children[position[order[head]]];
    std::sort(kids.begin(), kids.end(), [](const TDirEntry* x, const TDirEntry* y) {
      return platform::CompareNamesLocale(x->longName, y->longName) < 0;
    });
    order.insert(order.end(), kids.begin(), kids.end());
  }
  return order;
}

// The primary directories depth first, the relocation folder's first: a
// reader that streams the image (libarchive) then meets each moved folder
// before the placeholder that points at it.
std::vector<TDirEntry*> RelocationFirstOrder(const TImageBuilder& b) {
  std::unordered_map<const TDirEntry*, std::vector<TDirEntry*>> children;
  for (size_t i = 1; i < b.dirsB.size(); ++i) children[IsoParent(*b.dirsB[i])].push_back(b.dirsB[i]);
  auto& top = children[b.root];
  std::stable_partition(top.begin(), top.end(), [&](const TDirEntry* d) { return d == b.relocationDir; });
  std::vector<TDirEntry*> order;
  order.reserve(b.dirsB.size());
  std::vector<TDirEntry*> stack{b.root};
  while (!stack.empty()) {
    TDirEntry* d = stack.back();
    stack.pop_back();
    order.push_back(d);
    const auto& kids = children[d];
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

}  // namespace

void SortTree(TImageBuilder& b) {
  b.dirsB = PathTableOrder(b, false);
  for (size_t i = 0; i < b.dirsB.size(); ++i) b.dirsB[i]->number = static_cast<uint16_t>(i + 1);
  b.dirsJ.clear();
  b.dirsPrimary.clear();
  if (b.relocationDir != nullptr) {
    b.dirsJ = PathTableOrder(b, true);
    for (size_t i = 0; i < b.dirsJ.size(); ++i) b.dirsJ[i]->jolietNumber = static_cast<uint16_t>(i + 1);
    b.dirsPrimary = RelocationFirstOrder(b);
  }

  for (TDirEntry* d : b.dirsA) SortFolderList(*d);
}

}  // namespace qmk::engine::iso
