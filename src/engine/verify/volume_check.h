// Reads a written session the way a reader finds it: the volume descriptors
// at session sector 16, then every directory from the root each descriptor
// names. Each entry of the compilation must be there under its on-disc name,
// at its extent, with its size, and nothing else may be listed. A disc whose
// header differs from the one written is named file by file this way.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tree/image_builder.h"
#include "engine/verify/verify_thread.h"

namespace qmk::engine {

struct TVolumeProblem {
  int32_t fileId = -1;  // file table index of the entry concerned, -1 when none is
  std::string text;
};

// Helpers of the tree walks: each entry's file table index, and the quoted
// path of an entry in the compilation for the problem texts.
std::unordered_map<const TFileEntry*, int32_t> FileTableIndexes(const TImageBuilder& b);
std::string QuotedPath(const TImageBuilder& b, const TDirEntry& folder,
                       const TFileEntry* e = nullptr);

// Walks the primary tree (ISO 9660:1999 names when written so), the Joliet
// tree and the UDF tree where written. Reads only where the laid-out volume
// puts its structures, so a hostile disc cannot send it anywhere else.
std::vector<TVolumeProblem> CheckVolume(const TImageBuilder& b, const TSectorReader& reader);

}  // namespace qmk::engine
