/*
 * Counts running jobs through tokens and runs work deferred during them once the last token is
 * gone. Hold raises the count and Release, called from the token's destructor, lowers it.
 */
#include "app/job_busy.h"

namespace qmk::app {

TJobBusy::TToken::~TToken() {
  // The QPointer keeps a token that outlives its TJobBusy from calling Release on a destroyed
  // object.
  if (owner_) owner_->Release();
}

std::unique_ptr<TJobBusy::TToken> TJobBusy::Hold(QString question, std::function<void()> abort) {
  // An empty question keeps the earlier one, so the most recent non-empty question is asked.
  if (!question.isEmpty()) question_ = std::move(question);
  if (abort) aborts_.push_back(std::move(abort));
  if (holders_++ == 0) emit BusyChanged(true);
  return std::unique_ptr<TToken>(new TToken(this));
}

void TJobBusy::RunWhenIdle(std::function<void()> work, const QString& key) {
  if (!Busy()) {
    work();
    return;
  }
  // A keyed entry replaces earlier work in place and keeps its position in the queue.
  if (!key.isEmpty()) {
    for (auto& entry : deferred_) {
      if (entry.first == key) {
        entry.second = std::move(work);
        return;
      }
    }
  }
  deferred_.emplace_back(key, std::move(work));
}

void TJobBusy::AbortAll() {
  for (const auto& abort : aborts_) abort();
}

void TJobBusy::Release() {
  // Releases past zero are ignored.
  if (holders_ == 0 || --holders_ > 0) return;
  aborts_.clear();
  question_.clear();
  emit BusyChanged(false);
  // Work deferred while the job ran; a job started by one of them defers the rest again.
  auto pending = std::move(deferred_);
  deferred_.clear();
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (Busy()) {
      deferred_.insert(deferred_.end(), std::make_move_iterator(pending.begin() + static_cast<long>(i)),
                       std::make_move_iterator(pending.end()));
      return;
    }
    pending[i].second();
  }
}

}  // namespace qmk::app
