/*
 * Turns disc changes from two sources into MediaChanged signals carrying a drive letter. The udev
 * monitor reads kernel block-disk events from a netlink socket that a QSocketNotifier hooks into
 * the Qt event loop, and maps /dev/srN to a letter. The virtual monitor watches a state folder
 * with QFileSystemWatcher and debounces bursts of file events into one Rescan. Rescan compares a
 * per-drive signature for drives 0 to 7 against the last one stored and emits only when it
 * differs. The constructor stores the signatures first, so a drive whose medium stayed the same is
 * not reported at start.
 */
#include "app/media_monitor.h"

#include <libudev.h>

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

namespace qmk::app {

// "/dev/sr2" gives 2 and so 'F'. The largest accepted number is 'Z' minus 'D', which is 22, so
// "/dev/sr22" gives 'Z' and "/dev/sr23" gives a null QChar. "/dev/sr100" and partitions do not
// match at all.
QChar LetterOfOpticalDevice(const QString& devNode) {
  static const QRegularExpression kSr(QStringLiteral("^/dev/sr(\\d{1,2})$"));
  const auto match = kSr.match(devNode);
  if (!match.hasMatch()) return {};
  const int n = match.captured(1).toInt();
  if (n > 'Z' - 'D') return {};
  return QChar('D' + n);
}

struct TUdevMediaMonitor::TUdev {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  // The monitor is unreferenced before the context it was made from; a handle that was never
  // created stays null and is skipped.
  ~TUdev() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

TUdevMediaMonitor::TUdevMediaMonitor(QObject* parent)
    : TMediaMonitor(parent), udev_(std::make_unique<TUdev>()) {
  udev_->context = udev_new();
  // Any failing step returns early and leaves notifier_ null, so Active() is false and no event
  // ever arrives; the destructor of TUdev frees whatever part was set up.
  if (!udev_->context) return;
  udev_->monitor = udev_monitor_new_from_netlink(udev_->context, "udev");
  if (!udev_->monitor) return;
  // Only whole block disks pass the filter, not their partitions.
  udev_monitor_filter_add_match_subsystem_devtype(udev_->monitor, "block", "disk");
  if (udev_monitor_enable_receiving(udev_->monitor) < 0) return;
  const int fd = udev_monitor_get_fd(udev_->monitor);
  if (fd < 0) return;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TUdevMediaMonitor::OnActivated);
}

TUdevMediaMonitor::~TUdevMediaMonitor() = default;

void TUdevMediaMonitor::OnActivated() {
  // Each activation receives one device; a null result means nothing could be read and is ignored.
  udev_device* device = udev_monitor_receive_device(udev_->monitor);
  if (!device) return;
  const char* node = udev_device_get_devnode(device);
  const char* action = udev_device_get_action(device);
  const char* mediaChange = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
  const QChar letter = node ? LetterOfOpticalDevice(QString::fromLocal8Bit(node)) : QChar();
  const QString act = action ? QString::fromLatin1(action) : QString();
  // A "change" counts only with DISK_MEDIA_CHANGE exactly "1"; "add" and "remove" always count,
  // and any other action is ignored.
  const bool relevant = (act == QStringLiteral("change") && mediaChange &&
                         QByteArray(mediaChange) == "1") ||
                        act == QStringLiteral("add") || act == QStringLiteral("remove");
  // The device is released only after its strings were copied into Qt types, since those strings
  // belong to the device.
  udev_device_unref(device);
  if (!letter.isNull() && relevant) emit MediaChanged(letter);
}

TVirtualMediaMonitor::TVirtualMediaMonitor(const QString& stateFolder, QObject* parent)
    : TMediaMonitor(parent),
      folder_(stateFolder),
      watcher_(new QFileSystemWatcher(this)),
      debounce_(new QTimer(this)) {
  QDir().mkpath(folder_);
  debounce_->setSingleShot(true);
  // Each file event restarts the single-shot timer, so a burst of writes gives one Rescan 150 ms
  // after the last event.
  debounce_->setInterval(150);
  connect(debounce_, &QTimer::timeout, this, &TVirtualMediaMonitor::Rescan);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, debounce_,
          qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, debounce_, qOverload<>(&QTimer::start));
  watcher_->addPath(folder_);
  // Remember what each drive holds now, so the first change is told apart.
  for (int drive = 0; drive < 8; ++drive) signatures_[drive] = CurrentSignature(drive);
  Rescan();
}

// Keeps, in their order, only the lines starting with those four words, joined by '|'. For example
// "seq 7\npresent 1\ncrc 9\nmedia cd" gives "present 1|media cd", so a rewrite that only changes
// the seq or crc lines is not a change. Empty text gives an empty signature.
QString TVirtualMediaMonitor::MediumSignature(const QByteArray& stateText) {
  QStringList kept;
  for (const QByteArray& line : stateText.split('\n')) {
    if (line.startsWith("present ") || line.startsWith("tray_open ") ||
        line.startsWith("generation ") || line.startsWith("media ")) {
      kept << QString::fromLatin1(line);
    }
  }
  return kept.join('|');
}

QString TVirtualMediaMonitor::CurrentSignature(int drive) const {
  // The newer of the two copies counts ("seq" on the first line).
  QByteArray best;
  qint64 bestSeq = -1;
  // A copy is read only up to 64 KiB, and it counts only if its first line holds a number after
  // "seq " and the text has a "crc " line. A tie keeps ".state", because a later copy must have a
  // strictly greater seq. When neither copy counts, the signature is that of empty text.
  for (const QString& suffix : {QStringLiteral(".state"), QStringLiteral(".state.alt")}) {
    QFile file(QStringLiteral("%1/drive%2%3").arg(folder_).arg(drive).arg(suffix));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = file.read(64 * 1024);
    const QByteArray first = text.left(text.indexOf('\n'));
    if (!first.startsWith("seq ")) continue;
    bool ok = false;
    const qint64 seq = first.mid(4).trimmed().toLongLong(&ok);
    if (ok && seq > bestSeq && text.contains("\ncrc ")) {
      bestSeq = seq;
      best = text;
    }
  }
  return MediumSignature(best);
}

void TVirtualMediaMonitor::Rescan() {
  // Files written in place keep their watch; new ones (a new drive, a first
  // alternate copy) are added here.
  const QStringList files = QDir(folder_).entryList({QStringLiteral("drive*.state*")}, QDir::Files);
  QStringList missing;
  for (const QString& name : files) {
    const QString path = folder_ + "/" + name;
    // Paths are compared with the watcher's current list, so only files not yet watched are added.
    if (!watcher_->files().contains(path)) missing << path;
  }
  if (!missing.isEmpty()) watcher_->addPaths(missing);
  for (int drive = 0; drive < 8; ++drive) {
    const QString signature = CurrentSignature(drive);
    // A drive with no stored signature compares against an empty string.
    if (signature != signatures_.value(drive)) {
      signatures_[drive] = signature;
      // Drive N is reported as 'V' plus N; drive 2, for example, becomes 'X'.
      emit MediaChanged(QChar('V' + drive));
    }
  }
}

}  // namespace qmk::app
