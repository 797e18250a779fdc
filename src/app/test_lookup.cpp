/*
 * Finds controls for end-to-end tests by object name and answers with their place in the
 * accessibility tree. StartIfAsked exports one object on the session bus. Locate and LocateIn
 * search widgets, and Locate also finds actions through the buttons that show them; each candidate
 * goes to AccessiblePath, which climbs accessible parents up to the application root. Trigger
 * fires an action from the event loop, and ObjectNames lists the names a test may ask for.
 */
#include "app/test_lookup.h"

#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QToolBar>
#include <QWidget>

namespace qmk::app {

namespace {

// Shown windows, the one a person works in first.
QList<QWidget*> WindowsInOrder() {
  QList<QWidget*> windows;
  // The modal widget, popup and active window come first, in that order; the contains checks keep
  // a window that is several of these, or also top-level, to one entry.
  for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activePopupWidget(),
                     QApplication::activeWindow()}) {
    if (w && w->isVisible() && !windows.contains(w)) windows.push_back(w);
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && !windows.contains(w)) windows.push_back(w);
  }
  return windows;
}

// Each index within the parent is put in front, so the first entry is the window's index under the
// application: a button that is child 2 of a panel that is child 0 of window 1 gives [1, 0, 2].
QList<int> AccessiblePath(QObject* object, QStringList& objectPaths) {
  QList<int> path;
  objectPaths.clear();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  while (iface) {
    QAccessibleInterface* parent = iface->parent();
    if (!parent) break;
    const int index = parent->indexOfChild(iface);
    if (index < 0) break;
    path.prepend(index);
    objectPaths.prepend(QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface)));
    if (parent->role() == QAccessible::Application) return path;
    iface = parent;
  }
  // The climb stopped short of the application root, so both outputs come back empty and callers
  // go on to the next candidate.
  objectPaths.clear();
  return {};
}

}  // namespace

void TTestLookup::StartIfAsked(QObject* parent) {
  if (qEnvironmentVariableIsEmpty("QMK_TEST_LOOKUP")) return;
  auto* lookup = new TTestLookup(parent);
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.registerObject(QStringLiteral("/TestLookup"), lookup, QDBusConnection::ExportScriptableSlots);
  // The process id keeps the service names of several running copies apart.
  bus.registerService(QStringLiteral("org.quillmark.TestLookup.p%1").arg(::getpid()));
}

QList<int> TTestLookup::Locate(const QString& name, QStringList& objectPaths) {
  const QList<QWidget*> windows = WindowsInOrder();
  for (QWidget* window : windows) {
    // A window that carries the name itself is answered at once, even when its path is empty.
    if (window->objectName() == name) return AccessiblePath(window, objectPaths);
    for (QWidget* w : window->findChildren<QWidget*>(name)) {
      if (!w->isVisible()) continue;
      const QList<int> path = AccessiblePath(w, objectPaths);
      if (!path.isEmpty()) return path;
    }
  }
  // A control of a window that is hidden for now (the main window while the
  // drop window stands in for it) is still in the tree.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) continue;
    for (QWidget* w : window->findChildren<QWidget*>(name)) {
      const QList<int> path = AccessiblePath(w, objectPaths);
      if (!path.isEmpty()) return path;
    }
  }
  // An action is reached through the tool button that shows it.
  for (QWidget* window : windows) {
    for (QAction* action : window->findChildren<QAction*>(name)) {
      for (QObject* shown : action->associatedObjects()) {
        auto* w = qobject_cast<QWidget*>(shown);
        // A tool bar shows the action as a button of its own.
        if (auto* bar = qobject_cast<QToolBar*>(w)) w = bar->widgetForAction(action);
        // Menus and whole windows that hold the action are passed over; only a shown widget inside
        // a window is located.
        if (!w || !w->isVisible() || w->inherits("QMenu") || w->isWindow()) continue;
        const QList<int> path = AccessiblePath(w, objectPaths);
        if (!path.isEmpty()) return path;
      }
    }
  }
  return {};
}

bool TTestLookup::Trigger(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* action = window->findChild<QAction*>(name)) {
      // The call is queued, so the bus call returns before the action runs; the first top-level
      // widget with such a child wins, shown or not.
      QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
      return true;
    }
  }
  return false;
}

QList<int> TTestLookup::LocateIn(int windowIndex, const QString& name, QStringList& objectPaths) {
  objectPaths.clear();
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
  // windowIndex is a child index of the accessible root, the same numbering as the first entry of
  // a Locate path.
  QAccessibleInterface* top = root ? root->child(windowIndex) : nullptr;
  auto* window = top ? qobject_cast<QWidget*>(top->object()) : nullptr;
  if (!window) return {};
  for (QWidget* w : window->findChildren<QWidget*>(name)) {
    // Controls that belong to a nested window, such as a dialog parented here, are left to that
    // window.
    if (w->window() != window || !w->isVisible()) continue;
    const QList<int> path = AccessiblePath(w, objectPaths);
    if (!path.isEmpty()) return path;
  }
  return {};
}

QStringList TTestLookup::ObjectNames() {
  QStringList names;
  for (QWidget* window : WindowsInOrder()) {
    names << window->objectName();
    for (QObject* child : window->findChildren<QObject*>()) {
      if (!child->objectName().isEmpty()) names << child->objectName();
    }
  }
  // This drops the empty name of an unnamed window and any name shared by several objects.
  names.removeAll(QString());
  names.removeDuplicates();
  return names;
}

}  // namespace qmk::app
