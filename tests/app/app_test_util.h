// What the desktop program's tests share: one application object for the
// process and a bounded wait that keeps the event loop running.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace qmk::test {

// The offscreen application every window test runs in. It is never
// destroyed: at exit Qt's own globals may already be gone.
inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "qmk_app_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
  return *app;
}

// Runs the event loop until `done` or `ms` milliseconds passed.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace qmk::test
