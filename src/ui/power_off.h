// Switching the computer off after a job. The real power-off goes to logind
// over the system bus; it is fenced off completely while the environment
// variable QUILLMARK_NO_POWEROFF is set (tests and CI set it).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace qmk::ui {

class IPowerOff {
 public:
  virtual ~IPowerOff() = default;
  // True when the system accepted the request.
  virtual bool PowerOff() = 0;
};

// True while QUILLMARK_NO_POWEROFF is set (to anything).
bool PowerOffFenced();

// org.freedesktop.login1.Manager: CanPowerOff, then PowerOff. Checks the
// fence on every call, before anything goes on the bus.
class TLogindPowerOff : public IPowerOff {
 public:
  explicit TLogindPowerOff(QDBusConnection bus = QDBusConnection::systemBus()) : bus_(std::move(bus)) {}
  bool PowerOff() override;
  // What the last call did, for the log.
  const QString& LastMessage() const { return lastMessage_; }

 private:
  QDBusConnection bus_;
  QString lastMessage_;
};

// Only logs that the power-off was fenced.
class TFencedPowerOff : public IPowerOff {
 public:
  bool PowerOff() override;
};

// The program's power-off: fenced when QUILLMARK_NO_POWEROFF is set, else logind.
std::unique_ptr<IPowerOff> MakeSystemPowerOff();

}  // namespace qmk::ui
