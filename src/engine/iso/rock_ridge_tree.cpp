// What the layout prepares for Rock Ridge and for the data the trees share:
// hard links and symbolic links to files of the image share one extent; a
// link only Rock Ridge can hold is left out of the other trees.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/iso/iso_names.h"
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

// The folder that takes the folders too deep for the primary tree: in the
// root of the primary tree only (the other trees keep every folder where it
// is), hidden from Rock Ridge readers by its name.
TDirEntry* RelocationFolder(TImageBuilder& b) {
  if (b.relocationDir != nullptr) return b.relocationDir;
  auto dir = std::make_unique<TDirEntry>();
  TDirEntry* d = dir.get();
  TFileEntry* e = b.entryStore.Make();
  e->tablePosition = static_cast<uint32_t>(b.files.size());
  b.files.push_back(e);
  b.root->entries.push_back(e);
  e->attributes = platform::kAttrDirectory;
  e->longName = b.texts.Store(u"rr_moved");
  e->recordingTime = b.volumeTime;
  e->rockRidgeOnly = true;
  e->Names().rockRidgeName = kRelocationRockRidgeName;
  std::string name = kRelocationName;
  for (unsigned n = 1;; ++n) {
    bool taken = false;
    for (const TFileEntry* other : b.root->entries) taken = taken || (other != e && other->shortName == name);
    if (!taken) break;
    name = std::string(kRelocationName) + "_" + std::to_string(n);
  }
  e->shortName = name;
  e->directory = d;
  d->entry = e;
  d->parent = b.root;
  d->shortName = name;
  d->longName = u"rr_moved";
  b.dirsA.push_back(d);
  b.dirsB.push_back(d);
  b.dirStore.push_back(std::move(dir));
  b.relocationDir = d;
  return d;
}

// Folders deeper than the primary tree may go, or whose paths would grow
// too long, move to the relocation folder; Rock Ridge readers still find
// them where they belong.
void Relocate(TImageBuilder& b) {
  for (TDirEntry* d : b.dirsA) {
    d->isoParent = nullptr;
    d->relocatedName.clear();
  }
  b.relocatedDirs.clear();
  // ISO 9660:1999 has no depth limit, and readers of its tree do not all
  // follow Rock Ridge's relocation.
  if (!b.rockRidge || b.iso1999) return;
  struct TPlace {
    uint32_t depth = 1, path = 0;
  };
  std::unordered_map<const TDirEntry*, TPlace> places;
  places.reserve(b.dirsA.size());
  places[b.root] = {};
  std::unordered_set<std::string> movedNames;
  for (size_t i = 1; i < b.dirsA.size(); ++i) {
    TDirEntry* d = b.dirsA[i];
    if (d == b.relocationDir) continue;
    const TPlace parent = places[d->parent];
    TPlace place{parent.depth + 1, parent.path + 1 + static_cast<uint32_t>(PrimaryFolderName(b, *d).size())};
    size_t longestFile = 0;
    for (const TFileEntry* e : d->entries) {
      if (!e->IsFolder()) longestFile = std::max(longestFile, e->shortName.size());
    }
    // A tree whose folders fill the path tables has no room for the
    // relocation folder: it stays as deep as it is.
    const bool room = b.relocationDir != nullptr || b.dirsA.size() < kMaxDirEntries;
    if (room && (place.depth > kMaxIsoDepth || place.path + 1 + longestFile > kMaxIsoPath)) {
      TDirEntry* moved = RelocationFolder(b);
      places[moved] = {2, static_cast<uint32_t>(1 + moved->shortName.size())};
      std::string name = PrimaryFolderName(b, *d);
      for (unsigned n = 1; !movedNames.insert(name).second; ++n) {
        const std::string tag = "_" + std::to_string(n);
        name = PrimaryFolderName(b, *d).substr(0, 31 - tag.size()) + tag;
      }
      d->isoParent = moved;
      d->relocatedName = name;
      b.relocatedDirs.push_back(d);
      place = {places[moved].depth + 1, places[moved].path + 1 + static_cast<uint32_t>(name.size())};
    }
    places[d] = place;
  }
  std::sort(b.relocatedDirs.begin(), b.relocatedDirs.end(),
            [](const TDirEntry* x, const TDirEntry* y) { return x->relocatedName < y->relocatedName; });
}

}  // namespace

void PrepareRockRidge(TImageBuilder& b) {
  b.rockRidgeNotes.clear();
  if (b.rockRidge) {
    for (TDirEntry* d : b.dirsA) MakeRockRidgeNamesUnique(*d);
  }
  Relocate(b);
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
