// One QApplication for the window tests, on the offscreen platform unless
// the caller chose another; screenshots go to build/screenshots/.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

namespace qmk::test {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "qmk_ui_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` or `ms` milliseconds have passed.
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("QMK_BINARY_DIR");
  const QString folder = QString::fromStdString(std::string(dir ? dir : QMK_BINARY_DIR) + "/screenshots");
  QDir().mkpath(folder);
  // Let the layouts catch up with the latest texts first.
  QApplication::sendPostedEvents();
  if (widget.layout()) widget.layout()->activate();
  widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace qmk::test
