// Reads the directory tree of an earlier session from the disc and adds its
// files and folders to the image file tree as imported entries: they keep
// their sectors on the disc and no data is written for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tree/image_builder.h"
#include "engine/verify/verify_thread.h"

namespace qmk::engine {

struct TImportLimits {
  uint32_t maxDepth = 64;                   // folders below the imported root
  uint32_t maxDirectoryBytes = 32u << 20;   // one directory's data length
  uint32_t endSector = 0xFFFFFFFFu;         // first sector past the recorded disc
};

struct TImportResult {
  bool descriptorFound = false;
  bool joliet = false;     // names read as UCS-2 from a Joliet descriptor
  bool rockRidge = false;  // the primary tree read with its Rock Ridge entries
  uint32_t files = 0;
  uint32_t folders = 0;
  // One line per record that was dropped: pointing beyond the disc, or a
  // directory that cannot be parsed from that record on.
  std::vector<std::string> dropped;
  // Files and folders whose data lies past the written area or past the
  // volume its descriptor declares: a burn that never finished listed them.
  std::vector<std::string> beyondWritten;
};

// Finds the volume descriptor of the track that starts at `trackStart` and
// imports its tree into `target`: the primary tree with its Rock Ridge names,
// attributes and links when its root carries them, else a supplementary
// descriptor's tree, else the primary one.
TImportResult ImportTree(TImageBuilder& b, const TSectorReader& reader, uint32_t trackStart, TDirEntry* target,
                         const TImportLimits& limits = {});

// A name read from the disc, made safe for the tree: the version suffix is
// cut (unless `cutVersion` is false: a Rock Ridge name has none) and path
// separators and control characters become "_".
std::u16string CleanImportedName(std::u16string name, bool cutVersion = true);

}  // namespace qmk::engine
