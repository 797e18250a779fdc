/*
 * Talks to desktop services over D-Bus. Notify posts a notification on the session bus, and
 * Inhibit asks the login manager on the system bus to hold off shutdown and sleep. Both return
 * quietly when their service is not registered.
 */
#include "ui/desktop_session.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace qmk::ui {
namespace {

bool HasService(const QDBusConnection& bus, const QString& name) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
  return registered.isValid() && registered.value();
}

}  // namespace

void TDBusDesktopSession::Notify(const QString& summary, const QString& body) {
  const QString service = QStringLiteral("org.freedesktop.Notifications");
  if (!HasService(session_, service)) return;
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                     service, QStringLiteral("Notify"));
  // The arguments follow the notification interface: 0 asks for a new notification rather than
  // replacing one, the actions and hints are empty, and -1 leaves the timeout to the server.
  call << QStringLiteral("Quillmark DVD Copy") << 0u << QStringLiteral("media-optical") << summary << body
       << QStringList() << QVariantMap() << -1;
  // Nobody waits for the answer.
  session_.asyncCall(call);
}

void TDBusDesktopSession::Inhibit(const QString& why) {
  // Release runs before any new request, even when the service then turns out to be missing.
  Release();
  const QString service = QStringLiteral("org.freedesktop.login1");
  if (!HasService(system_, service)) return;
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("Inhibit"));
  call << QStringLiteral("shutdown:sleep") << QStringLiteral("Quillmark DVD Copy") << why << QStringLiteral("block");
  // Blocks for at most 5000 ms. The descriptor in a valid reply is kept in lock_, and the login
  // manager keeps the inhibition for as long as that descriptor stays open.
  const QDBusReply<QDBusUnixFileDescriptor> reply = system_.call(call, QDBus::Block, 5000);
  if (reply.isValid()) lock_ = reply.value();
}

}  // namespace qmk::ui
