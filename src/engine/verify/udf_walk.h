// The UDF tree of a written session read the way a UDF reader finds it: the
// anchor at session sector 256, the partition and logical volume of the main
// sequence, the file set, then every folder's file entry and identifiers.
#pragma once

#include <vector>

#include "engine/tree/image_builder.h"
#include "engine/verify/verify_thread.h"
#include "engine/verify/volume_check.h"

namespace qmk::engine {

// Adds a problem for each entry of the compilation the UDF tree does not
// hold as laid out, and for each entry it holds that was not written.
void CheckUdfTree(const TImageBuilder& b, const TSectorReader& reader,
                  std::vector<TVolumeProblem>& problems);

}  // namespace qmk::engine
