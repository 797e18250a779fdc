/*
 * Posts each task as a queued call to the context object's event loop; once the context is gone,
 * tasks are dropped.
 */
#include "app/qt_dispatcher.h"

#include <QMetaObject>

namespace qmk::app {

void TQtDispatcher::Post(std::function<void()> task) {
  QObject* context = context_.data();
  if (!context) return;
  QMetaObject::invokeMethod(context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

}  // namespace qmk::app
