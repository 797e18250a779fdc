// Hands the compilation to the data engine depth first: CreateFolder for
// folders, AddFile for files, with the names the items carry in the tree.
#pragma once

#include <functional>
#include <string>

#include "compilation/queue_item.h"
#include "engine/component/disc_forge_pro.h"

namespace qmk::jobs {

enum class THandOver { kDone, kUnreadable, kStopped, kTooManyEntries, kUnreadableFolder };

// What the job reports for a folder of the disk it cannot list or enter
// (kUnreadableFolder).
std::string UnreadableFolderText(const std::string& path);

// What the job reports when the tree holds more files and folders than one
// image can (kTooManyEntries).
std::string TooManyEntriesText();

// `onItem` (optional) is called after each folder and file handed over, so
// a job can show its progress; returning false stops the hand-over. A source
// file that cannot be opened now (it would stop the write later) ends it with
// kUnreadable and `failedPath` set, a folder of the disk that cannot be read
// or entered with kUnreadableFolder; an item beyond the engine's tables ends it
// with kTooManyEntries. Each folder's items are freed once they
// are all in the engine, so the tree and the engine's copy of it are never
// both whole in memory: the job's tree is empty afterwards.
// Each entry gets its source's POSIX attributes and name bytes for Rock
// Ridge. A symbolic link is handed over as a link (`followLinks` off) or as
// what it points at (on): a link to a folder then becomes that folder.
THandOver HandOverToEngine(compilation::TQueueNode& root, engine::TDiscForgePro& forge,
                           std::string& failedPath, const std::function<bool(bool isFolder)>& onItem = {},
                           bool followLinks = true);

}  // namespace qmk::jobs
