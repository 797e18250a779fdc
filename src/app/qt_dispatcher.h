// Engine events delivered on the GUI thread: every posted task runs in the
// Qt event loop of the thread that owns the dispatcher's context object.
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/dispatcher.h"

namespace qmk::app {

class TQtDispatcher : public platform::IDispatcher {
 public:
  // Tasks run in `context`'s thread; after `context` is gone they are dropped.
  explicit TQtDispatcher(QObject* context) : context_(context) {}
  void Post(std::function<void()> task) override;

 private:
  QPointer<QObject> context_;
};

}  // namespace qmk::app
