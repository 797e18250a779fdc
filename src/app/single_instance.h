// One running program per desktop session of a user. The first start holds
// a lock in a private folder and listens on a local socket beside it; a
// second start in the same session connects, hands over its working folder
// and its parameters, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace qmk::app {

// A command line handed over by a second start.
struct THandedOver {
  QString workingFolder;
  QStringList args;
};

// The private folder for the lock and the socket: $XDG_RUNTIME_DIR/quillmark,
// else a folder of the user's own under the temp folder. Created 0700; a
// folder that is a symlink, belongs to someone else or is open to others is
// never used: the next name is tried (empty result when none is usable).
QString PrivateRuntimeFolder();

// "QMK_Tax_Instance" and the user id.
QString InstanceName();
// The desktop session this process runs in (display and login session),
// made safe for a file name; empty without a display.
QString DesktopSessionKey();
// The name of the lock and the socket: one instance per desktop session.
QString SessionInstanceName();

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Takes the instance lock. False when another instance holds it (or the
  // private folder is unusable, in which case this process runs alone
  // without a socket and Primary() stays false).
  bool Acquire();
  bool Primary() const { return lockFd_ >= 0; }
  // Starts listening; call once the window can take command lines.
  bool Listen();

  // From a second start: sends `args` (made absolute by the receiver against
  // `workingFolder`) and waits, bounded, for the running instance's answer.
  static bool Forward(const QString& workingFolder, const QStringList& args, int timeoutMs = 10000);

  // Encodes and decodes the message (exposed for tests).
  static QByteArray Encode(const THandedOver& message);
  static bool Decode(const QByteArray& bytes, THandedOver& message);

 signals:
  // Another start of the program wants attention and maybe runs a command line.
  void Activated(const qmk::app::THandedOver& message);

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  int lockFd_ = -1;
  QString folder_;
  QLocalServer* server_ = nullptr;
};

// The user id at the other end of a local socket; -1 when unknown.
long PeerUid(QLocalSocket* socket);

}  // namespace qmk::app
