/*
 * Runs a disc query off the GUI thread and turns block counts into display text. QueryDiscAsync
 * claims the drive, queries it on a new QThread and delivers the result through that thread's
 * finished signal, so `done` runs on the thread of `context`; SessionDiscQuery wraps it as a
 * TDiscQuery for windows that own the session.
 */
#include "ui/disc_query.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <memory>

#include "localization/renderings.h"

namespace qmk::ui {

void QueryDiscAsync(jobs::TDriveSession& session, QObject* context,
                    std::function<void(const TDiscQueryResult&)> done) {
  std::shared_ptr<jobs::TDriveSession::TClaim> claim = session.TryClaim();
  // No claim means a job holds the drive; `done` still runs later, queued, with busy set and an
  // empty disc state.
  if (!claim) {
    QMetaObject::invokeMethod(context, [done] { done({true, {}}); }, Qt::QueuedConnection);
    return;
  }
  auto result = std::make_shared<TDiscQueryResult>();
  // The claim goes with the worker, so a job that starts meanwhile finds the
  // drive taken instead of sharing it.
  QThread* worker = QThread::create([&session, claim, result]() mutable {
    result->disc = session.QueryDisc();
    // The claim is dropped on the worker, so the drive is free again before finished fires.
    claim.reset();
  });
  // With `context` as receiver, `done` is skipped once `context` is destroyed; `result` is shared
  // so it outlives the worker.
  QObject::connect(worker, &QThread::finished, context, [result, done] { done(*result); });
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

TDiscQuery SessionDiscQuery(jobs::TDriveSession& session) {
  return [&session](QObject* context, std::function<void(const TDiscQueryResult&)> done) {
    QueryDiscAsync(session, context, std::move(done));
  };
}

std::string BlocksInMegabytes(uint64_t blocks) {
  return localization::BlocksInMegabytes(blocks, localization::DefaultNumberFormat());
}

TDiscFigures DiscFigures(uint32_t freeBlocks, uint32_t capacityBlocks) {
  // Example: capacity 1000 and free 200 give used 800; free 1200 gives 0 instead of wrapping
  // around.
  const uint32_t used = capacityBlocks > freeBlocks ? capacityBlocks - freeBlocks : 0;
  return {BlocksInMegabytes(freeBlocks), BlocksInMegabytes(used), BlocksInMegabytes(capacityBlocks)};
}

}  // namespace qmk::ui
