// Disc arrival and removal, from wherever the drive lives: the kernel's
// block device events for /dev/srN (libudev) and the virtual recorder's
// state folder. Both report through one signal with the drive letter.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace qmk::app {

class TMediaMonitor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~TMediaMonitor() override = default;

 signals:
  // A disc came or went (or the tray moved) in the drive with `letter`.
  void MediaChanged(QChar letter);
};

// /dev/sr0, /dev/sr1, ... carry the letters D, E, ...
QChar LetterOfOpticalDevice(const QString& devNode);

// Kernel events: "change" with DISK_MEDIA_CHANGE=1, "add" and "remove" of
// an optical block device.
class TUdevMediaMonitor : public TMediaMonitor {
  Q_OBJECT

 public:
  explicit TUdevMediaMonitor(QObject* parent = nullptr);
  ~TUdevMediaMonitor() override;
  bool Active() const { return notifier_ != nullptr; }

 private:
  void OnActivated();
  struct TUdev;
  std::unique_ptr<TUdev> udev_;
  QSocketNotifier* notifier_ = nullptr;
};

// The virtual recorder keeps each drive's state in "driveN.state" and
// "driveN.state.alt"; the watcher reports drive N (letter V + N) when the
// medium, the tray or the medium's generation changed, not on every command
// that rewrites the state.
class TVirtualMediaMonitor : public TMediaMonitor {
  Q_OBJECT

 public:
  TVirtualMediaMonitor(const QString& stateFolder, QObject* parent = nullptr);
  const QString& Folder() const { return folder_; }

  // The lines of a state text that tell a medium change apart (exposed for tests).
  static QString MediumSignature(const QByteArray& stateText);

 private:
  void Rescan();
  QString CurrentSignature(int drive) const;

  QString folder_;
  QFileSystemWatcher* watcher_;
  QTimer* debounce_;
  QHash<int, QString> signatures_;
};

}  // namespace qmk::app
