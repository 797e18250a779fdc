// What the desktop offers around a job: a notification when a burn, verify
// or erase ends, and suspend and shut-down held off while a burn runs.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace qmk::ui {

class IDesktopSession {
 public:
  virtual ~IDesktopSession() = default;
  // A desktop notification; nothing when no notification service runs.
  virtual void Notify(const QString& summary, const QString& body) = 0;
  // Holds off suspend and shut-down until Release (or the next Inhibit).
  virtual void Inhibit(const QString& why) = 0;
  virtual void Release() = 0;
  virtual bool Inhibiting() const = 0;
};

// org.freedesktop.Notifications on the session bus and logind's Inhibit
// ("shutdown:sleep", "block") on the system bus. The lock lasts as long as
// the descriptor logind hands back stays open.
class TDBusDesktopSession : public IDesktopSession {
 public:
  TDBusDesktopSession(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                      QDBusConnection systemBus = QDBusConnection::systemBus())
      : session_(std::move(sessionBus)), system_(std::move(systemBus)) {}
  void Notify(const QString& summary, const QString& body) override;
  void Inhibit(const QString& why) override;
  void Release() override { lock_ = QDBusUnixFileDescriptor(); }
  bool Inhibiting() const override { return lock_.isValid(); }

 private:
  QDBusConnection session_;
  QDBusConnection system_;
  QDBusUnixFileDescriptor lock_;
};

}  // namespace qmk::ui
