// The desktop's services over a private message bus with stand-in
// services: the notification, the suspend lock held as long as its
// descriptor, nothing sent when no service runs, and the power-off fence
// stopping the request before the bus.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <mutex>

#include "qt_test_app.h"
#include "ui/desktop_session.h"
#include "ui/power_off.h"

using namespace qmk;

namespace {

// Answers every call to the object path it is registered at and records it.
class TStandInService : public QDBusVirtualObject {
 public:
  // Records the method name and arguments under the mutex, because this runs on the service thread
  // while the test thread reads them. It then replies by method: Notify gets id 7, Inhibit a
  // pipe's read end, CanPowerOff "yes", and any other call an empty reply.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      calls.push_back(message.member());
      arguments.push_back(message.arguments());
    }
    QDBusMessage reply = message.createReply();
    if (message.member() == "Notify") {
      reply << 7u;
    } else if (message.member() == "Inhibit") {
      int fds[2];
      // If no pipe can be made, no reply is sent and the message is reported unhandled.
      if (pipe(fds) != 0) return false;
      reply << QVariant::fromValue(QDBusUnixFileDescriptor(fds[0]));
      // QDBusUnixFileDescriptor holds its own duplicate, so the local read end can be closed. The
      // caller's copy is then the only reader left.
      close(fds[0]);
      writeEnd = fds[1];
    } else if (message.member() == "CanPowerOff") {
      reply << QStringLiteral("yes");
    }
    connection.send(reply);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  std::mutex mutex;
  QStringList calls;
  QList<QVariantList> arguments;
  // Stays -1 until an Inhibit call has made a pipe; TearDown closes it only when set.
  int writeEnd = -1;
};

class DesktopBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApp(); }
  void SetUp() override {
    // Each test gets its own bus daemon; --print-address makes it write its listening address,
    // which SetUp reads as the first output line.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address")});
    // Without a dbus-daemon to start, the test is skipped rather than failed.
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon";
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    serviceBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "stand-in services"));
    clientBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "program"));
    ASSERT_TRUE(serviceBus_->isConnected() && clientBus_->isConnected());
    // The stand-ins answer from their own thread, so the program's blocking
    // calls from this thread get their answers.
    thread_.start();
    service_.moveToThread(&thread_);
  }
  void Offer(const char* name, const char* path) {
    ASSERT_TRUE(serviceBus_->registerService(name));
    ASSERT_TRUE(serviceBus_->registerVirtualObject(path, &service_));
  }
  void TearDown() override {
    // Both paths are unregistered whether or not Offer used them. Then the connections, the
    // service thread and the daemon are shut down in turn.
    if (serviceBus_) serviceBus_->unregisterObject("/org/freedesktop/login1");
    if (serviceBus_) serviceBus_->unregisterObject("/org/freedesktop/Notifications");
    serviceBus_.reset();
    clientBus_.reset();
    QDBusConnection::disconnectFromBus("stand-in services");
    QDBusConnection::disconnectFromBus("program");
    thread_.quit();
    thread_.wait(5000);
    // Closing the kept write end releases the last descriptor of the pipe.
    if (service_.writeEnd >= 0) close(service_.writeEnd);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  // Returns a copy taken under the mutex, so WaitFor can poll it from the test thread.
  QStringList Calls() {
    std::lock_guard<std::mutex> guard(service_.mutex);
    return service_.calls;
  }

  QProcess daemon_;
  QString address_;
  std::unique_ptr<QDBusConnection> serviceBus_, clientBus_;
  QThread thread_;
  TStandInService service_;
};

}  // namespace

TEST_F(DesktopBus, NotificationGoesToTheServiceWhenOneRuns) {
  // Before any service is registered, Notify and Inhibit run with nobody to answer and leave no
  // lock held.
  ui::TDBusDesktopSession withoutService(*clientBus_, *clientBus_);
  withoutService.Notify("Quillmark", "nobody listens");
  withoutService.Inhibit("burning");
  EXPECT_FALSE(withoutService.Inhibiting());

  Offer("org.freedesktop.Notifications", "/org/freedesktop/Notifications");
  ui::TDBusDesktopSession session(*clientBus_, *clientBus_);
  session.Notify("Quillmark", "Burn data process done");
  // The recorded calls are polled for up to ten seconds instead of being checked once.
  ASSERT_TRUE(test::WaitFor([&] { return Calls().contains("Notify"); }, 10000));
  // The lock is held to the end of the test so the recorded lists cannot change while they are
  // read.
  std::lock_guard<std::mutex> guard(service_.mutex);
  EXPECT_EQ(service_.calls, QStringList{"Notify"});
  const QVariantList& args = service_.arguments.front();
  // A notification call has eight arguments; index 3 is the summary and 4 the body.
  ASSERT_EQ(args.size(), 8);
  EXPECT_EQ(args[3].toString(), "Quillmark");
  EXPECT_EQ(args[4].toString(), "Burn data process done");
}

TEST_F(DesktopBus, SuspendLockLastsUntilReleased) {
  Offer("org.freedesktop.login1", "/org/freedesktop/login1");
  ui::TDBusDesktopSession session(*clientBus_, *clientBus_);
  session.Inhibit("Burn data in progress");
  ASSERT_TRUE(session.Inhibiting());
  {
    std::lock_guard<std::mutex> guard(service_.mutex);
    ASSERT_EQ(service_.calls, QStringList{"Inhibit"});
    const QVariantList& args = service_.arguments.front();
    // logind's Inhibit takes what, who, why and mode; this checks the what, the why and the
    // blocking mode.
    EXPECT_EQ(args[0].toString(), "shutdown:sleep");
    EXPECT_EQ(args[2].toString(), "Burn data in progress");
    EXPECT_EQ(args[3].toString(), "block");
  }
  // The lock is the open descriptor: while the program holds it the pipe's
  // other end has a reader; after Release nobody reads any more.
  auto readerGone = [&] {
    // Once no reader is left, polling the write end reports POLLERR; a timeout of 0 makes the
    // check return at once.
    pollfd p{service_.writeEnd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
  };
  EXPECT_FALSE(readerGone());
  session.Release();
  EXPECT_FALSE(session.Inhibiting());
  // The reader's end is waited for, up to five seconds, rather than checked once after Release.
  EXPECT_TRUE(test::WaitFor(readerGone, 5000));
}

TEST_F(DesktopBus, PowerOffFenceStopsBeforeTheBus) {
  // Stops at once unless the fence is set, so no real power-off request can leave this test.
  ASSERT_TRUE(ui::PowerOffFenced());
  Offer("org.freedesktop.login1", "/org/freedesktop/login1");
  ui::TLogindPowerOff powerOff(*clientBus_);
  EXPECT_FALSE(powerOff.PowerOff());
  QApplication::processEvents();
  EXPECT_TRUE(Calls().isEmpty()) << Calls().join(",").toStdString();
}
