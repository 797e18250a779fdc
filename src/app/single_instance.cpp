#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace qmk::app {

namespace {

constexpr quint32 kMagic = 0x514d4b31;  // "QMK1"
constexpr int kMaxMessageBytes = 1 << 20;

// A folder of our own: created 0700 when missing, refused when it is a
// symlink, belongs to someone else or is open to group or others.
bool OwnPrivateFolder(const QByteArray& path) {
  ::mkdir(path.constData(), 0700);
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0;
}

// Another process holds the instance lock at `path`.
bool LockHeld(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

QString InstanceName() { return QStringLiteral("QMK_Tax_Instance%1").arg(::getuid()); }

QString DesktopSessionKey() {
  // The display (and the login session where the desktop names one) tells
  // one desktop session from another of the same user.
  QByteArray key = qgetenv("WAYLAND_DISPLAY");
  if (key.isEmpty()) key = qgetenv("DISPLAY");
  const QByteArray session = qgetenv("XDG_SESSION_ID");
  if (!session.isEmpty()) key += "-" + session;
  QString safe;
  for (const char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    safe += plain ? QLatin1Char(c) : QLatin1Char('_');
  }
  return safe.left(64);
}

QString SessionInstanceName() {
  const QString key = DesktopSessionKey();
  return key.isEmpty() ? InstanceName() : InstanceName() + "-" + key;
}

QString PrivateRuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QByteArray folder = runtime + "/quillmark";
    if (OwnPrivateFolder(folder)) return QString::fromLocal8Bit(folder);
  }
  // Anyone may create a name under the temp folder first: a name that is
  // taken by someone else (or open to others) is passed over for the next,
  // so every start of this user finds the same folder of its own.
  const QByteArray base = QDir::tempPath().toLocal8Bit() + "/quillmark-" + QByteArray::number(::getuid());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const QByteArray folder = attempt == 0 ? base : base + "." + QByteArray::number(attempt);
    if (OwnPrivateFolder(folder)) return QString::fromLocal8Bit(folder);
  }
  return {};
}

long PeerUid(QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                   &length) != 0) {
    return -1;
  }
  return static_cast<long>(cred.uid);
}

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

bool TSingleInstance::Acquire() {
  folder_ = PrivateRuntimeFolder();
  if (folder_.isEmpty()) return false;
  const QByteArray lockPath = (folder_ + "/" + SessionInstanceName() + ".lock").toLocal8Bit();
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

bool TSingleInstance::Listen() {
  if (!Primary()) return false;
  const QString path = folder_ + "/" + SessionInstanceName();
  // We hold the lock, so a socket file left here is from a process that died.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) return false;
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  return true;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (PeerUid(socket) != static_cast<long>(::getuid())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void TSingleInstance::OnReadyRead(QLocalSocket* socket) {
  QByteArray buffer = socket->property("qmkBuffer").toByteArray() + socket->readAll();
  if (buffer.size() > kMaxMessageBytes) {
    socket->abort();
    return;
  }
  if (buffer.size() < 4) {
    socket->setProperty("qmkBuffer", buffer);
    return;
  }
  QDataStream lengthStream(buffer);
  quint32 length = 0;
  lengthStream >> length;
  if (length > static_cast<quint32>(kMaxMessageBytes)) {
    socket->abort();
    return;
  }
  if (static_cast<quint32>(buffer.size()) < 4 + length) {
    socket->setProperty("qmkBuffer", buffer);
    return;
  }
  THandedOver message;
  const bool ok = Decode(buffer.mid(4, static_cast<int>(length)), message);
  socket->setProperty("qmkBuffer", QByteArray());
  socket->write(ok ? "OK\n" : "NO\n");
  socket->flush();
  // The command line runs after this handler has returned: adding a folder
  // or starting a burn lets events run, and the socket may be answered,
  // closed and deleted by then.
  if (ok) {
    QMetaObject::invokeMethod(
        this, [this, message] { emit Activated(message); }, Qt::QueuedConnection);
  }
}

QByteArray TSingleInstance::Encode(const THandedOver& message) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << kMagic << message.workingFolder << message.args;
  return bytes;
}

bool TSingleInstance::Decode(const QByteArray& bytes, THandedOver& message) {
  QDataStream in(bytes);
  quint32 magic = 0;
  in >> magic;
  if (magic != kMagic) return false;
  in >> message.workingFolder >> message.args;
  return in.status() == QDataStream::Ok && in.atEnd();
}

bool TSingleInstance::Forward(const QString& workingFolder, const QStringList& args,
                              int timeoutMs) {
  const QString folder = PrivateRuntimeFolder();
  if (folder.isEmpty()) return false;
  const QString path = folder + "/" + SessionInstanceName();
  const QByteArray lockPath = (path + ".lock").toLocal8Bit();
  QElapsedTimer clock;
  clock.start();
  QLocalSocket socket;
  // The running instance may still be starting up: wait as long as it holds
  // the lock, up to a bound, and give up soon when it has gone.
  constexpr qint64 kStartupBoundMs = 10 * 60 * 1000;
  while (true) {
    socket.connectToServer(path);
    if (socket.waitForConnected(1000)) break;
    if (clock.elapsed() > timeoutMs && (!LockHeld(lockPath) || clock.elapsed() > kStartupBoundMs)) return false;
    QThread::msleep(100);
  }
  const QByteArray body = Encode({workingFolder, args});
  QByteArray frame;
  QDataStream(&frame, QIODevice::WriteOnly) << static_cast<quint32>(body.size());
  frame += body;
  socket.write(frame);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n') && clock.elapsed() < timeoutMs + 5000) {
    if (!socket.waitForReadyRead(1000) && socket.state() != QLocalSocket::ConnectedState) break;
    answer += socket.readAll();
  }
  return answer.startsWith("OK");
}

}  // namespace qmk::app
