// What the layout prepares for Rock Ridge and for the data the trees share:
// hard links and symbolic links to files of the image share one extent; a
// link only Rock Ridge can hold is left out of the other trees.
#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "engine/iso/rock_ridge.h"
#include "platform/text_codec.h"

namespace qmk::engine::iso {

namespace {

struct TIdentity {
  uint64_t device, inode;
  bool operator==(const TIdentity& o) const { return device == o.device && inode == o.inode; }
};
struct TIdentityHash {
  size_t operator()(const TIdentity& id) const { return std::hash<uint64_t>{}(id.inode * 31 + id.device); }
};

bool IsLink(const TFileEntry& e) { return !e.LinkTarget().empty(); }

// At most 255 bytes, cut where a UTF-8 sequence begins.
std::string FitName(std::string name) {
  if (name.size() <= kMaxRockRidgeName) return name;
  size_t cut = kMaxRockRidgeName;
  while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

// Rock Ridge names are the sources' own bytes, which sources from several
// folders can share: within one folder each must be unique.
void MakeRockRidgeNamesUnique(TDirEntry& dir) {
  std::unordered_set<std::string> seen;
  seen.reserve(dir.entries.size() * 2);
  for (TFileEntry* e : dir.entries) {
    std::string name = FitName(RockRidgeName(*e));
    if (seen.insert(name).second) {
      if (name != RockRidgeName(*e)) e->Names().rockRidgeName = name;
      continue;
    }
    std::string candidate = FitName(platform::Utf16ToUtf8(e->longName));
    for (unsigned n = 1; !seen.insert(candidate).second; ++n) {
      const std::string tag = "~" + std::to_string(n);
      candidate = FitName(platform::Utf16ToUtf8(e->longName)).substr(0, kMaxRockRidgeName - tag.size()) + tag;
    }
    e->Names().rockRidgeName = candidate;
  }
}

}  // namespace

void PrepareRockRidge(TImageBuilder& b) {
  b.rockRidgeNotes.clear();
  if (b.rockRidge) {
    for (TDirEntry* d : b.dirsA) MakeRockRidgeNamesUnique(*d);
  }
  bool anyLink = false;
  for (TFileEntry* e : b.files) {
    e->ShareDataOf(0);
    if (e->directory == nullptr || e->directory != b.relocationDir) e->rockRidgeOnly = false;
    anyLink = anyLink || IsLink(*e);
  }
  // Files the image holds more than once: one extent for all their names.
  // Only sources with several links can meet, unless links look for their
  // targets.
  std::unordered_map<TIdentity, TFileEntry*, TIdentityHash> first;
  std::unordered_map<TFileEntry*, uint32_t> names;
  for (TFileEntry* e : b.files) {
    if (e->IsFolder() || e->imported || IsLink(*e) || e->tablePosition >= b.posix.size()) continue;
    TPosixInfo& info = b.posix[e->tablePosition];
    info.imageLinks = 1;
    if (!info.known || !S_ISREG(info.mode) || (info.links < 2 && !anyLink)) continue;
    auto [it, added] = first.emplace(TIdentity{info.device, info.inode}, e);
    if (!added) e->ShareDataOf(it->second->tablePosition + 1);
    ++names[it->second];
  }
  for (TFileEntry* e : b.files) {
    if (e->IsFolder() || IsLink(*e) || e->tablePosition >= b.posix.size()) continue;
    TPosixInfo& info = b.posix[e->tablePosition];
    if (!info.known) continue;
    const TFileEntry* shared = SameDataAs(b, *e);
    TFileEntry* leader = shared != nullptr ? b.files[shared->tablePosition] : e;
    if (auto it = names.find(leader); it != names.end()) info.imageLinks = it->second;
  }
  // A symbolic link: the other trees get the target's data when the target
  // is a file of the image, else they leave the link out.
  for (TFileEntry* e : b.files) {
    if (!IsLink(*e)) continue;
    const TPosixInfo& info = PosixInfoOf(b, *e);
    auto it = info.inode != 0 ? first.find(TIdentity{info.device, info.inode}) : first.end();
    if (it != first.end() && it->second != e) {
      e->ShareDataOf(it->second->tablePosition + 1);
      e->size = it->second->size;
    } else {
      e->rockRidgeOnly = true;
      e->size = 0;
      b.rockRidgeNotes.push_back(platform::Utf16ToUtf8(SourcePath(b, *e)) + " -> " + e->LinkTarget() +
                                 ": a symbolic link to no file of the disc, kept in the Rock Ridge tree only");
    }
  }
}

}  // namespace qmk::engine::iso
