// Hands the compilation to the data engine depth first: CreateFolder for
// folders, AddFile for files, with the names the items carry in the tree.
#pragma once

#include <functional>
#include <string>

#include "compilation/queue_item.h"
#include "engine/component/disc_forge_pro.h"

namespace qmk::compilation {

// `onFile` (optional) is called after each file handed over, so a job can
// show its progress. Returns false with `failedPath` set when a source file
// cannot be opened now (it would stop the write later).
bool HandOverToEngine(const TQueueNode& root, engine::TDiscForgePro& forge, std::string& failedPath,
                      const std::function<void()>& onFile = {});

}  // namespace qmk::compilation
