// A lookup for end-to-end tests, off unless QMK_TEST_LOOKUP is set: it tells
// a test where a control with a given object name sits in the accessibility
// tree, so tests find controls by a name that is never spoken. Screen readers
// hear only the visible texts.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qmk::app {

class TTestLookup : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.quillmark.TestLookup")

 public:
  // Registers "org.quillmark.TestLookup.p<pid>" on the session bus when the
  // environment asks for it; does nothing otherwise.
  static void StartIfAsked(QObject* parent);

 public slots:
  // The child indexes from the application's accessible root down to the
  // shown control (or tool button of the action) named `name`, and in
  // `objectPaths` each step's object path on the accessibility bus, so a
  // test sees when a cached child went stale; empty when none is shown.
  // Modal and active windows are searched first.
  Q_SCRIPTABLE QList<int> Locate(const QString& name, QStringList& objectPaths);
  // The same within the top-level window at `windowIndex` of the root.
  Q_SCRIPTABLE QList<int> LocateIn(int windowIndex, const QString& name, QStringList& objectPaths);
  // Triggers the action named `name` once the call has returned (a modal
  // window it opens would hold the answer back); false when there is none.
  Q_SCRIPTABLE bool Trigger(const QString& name);
  // The object names of every shown window and control.
  Q_SCRIPTABLE QStringList ObjectNames();

 private:
  using QObject::QObject;
};

}  // namespace qmk::app
