// Asking the drive about its disc for the disc information and sessions
// windows: on a worker thread, never while a job holds the drive, and the
// figures as those windows show them.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "jobs/drive_session.h"

namespace qmk::ui {

struct TDiscQueryResult {
  bool busy = false;  // a job holds the drive; nothing was asked
  jobs::TDiscState disc;
};

// Claims the drive and queries it on a worker; `done` runs on `context`'s
// thread afterwards, unless `context` is gone by then. A drive that a job
// holds is not asked: `done` gets busy at once (queued).
void QueryDiscAsync(jobs::TDriveSession& session, QObject* context,
                    std::function<void(const TDiscQueryResult&)> done);

// How a window has the drive asked. `done` runs on `context`'s thread once
// the answer is there, unless `context` is gone by then. A program whose
// session is also used by another thread (the main window's drive worker)
// passes a query that runs on that thread.
using TDiscQuery =
    std::function<void(QObject* context, std::function<void(const TDiscQueryResult&)> done)>;
// QueryDiscAsync on `session`, for a window that is the session's only user.
TDiscQuery SessionDiscQuery(jobs::TDriveSession& session);

// The figures the windows show for a disc.
struct TDiscFigures {
  std::string freeText, usedText, totalText;  // "0.00 MByte"
};
// Blocks of 2048 bytes in MByte with two decimals. Used space is the total
// minus the free space, never below zero (a drive may report more free
// blocks than its capacity).
TDiscFigures DiscFigures(uint32_t freeBlocks, uint32_t capacityBlocks);
std::string BlocksInMegabytes(uint64_t blocks);

}  // namespace qmk::ui
