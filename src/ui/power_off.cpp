/*
 * Switches the machine off through logind's Manager interface on the system bus. It asks
 * CanPowerOff first and calls PowerOff only when the answer is "yes" or "challenge". The
 * QUILLMARK_NO_POWEROFF fence is checked both by the factory and on each TLogindPowerOff::PowerOff
 * call. So a logind object made before the variable was set still sends nothing while it is set.
 * Every outcome, refusals and bus errors included, is left in lastMessage_ for the log.
 */
#include "ui/power_off.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <cstdlib>

namespace qmk::ui {
namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";

void LogFenced() { qInfo("Power-off not requested: QUILLMARK_NO_POWEROFF is set"); }

}  // namespace

// Only the variable's presence counts, so an empty value fences too.
bool PowerOffFenced() { return std::getenv("QUILLMARK_NO_POWEROFF") != nullptr; }

bool TFencedPowerOff::PowerOff() {
  LogFenced();
  return false;
}

bool TLogindPowerOff::PowerOff() {
  if (PowerOffFenced()) {
    lastMessage_ = QStringLiteral("fenced");
    LogFenced();
    return false;
  }
  if (!bus_.isConnected()) {
    lastMessage_ = QStringLiteral("no system bus");
    return false;
  }
  QDBusMessage can = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("CanPowerOff"));
  // Blocks for up to five seconds. An invalid reply (no logind, a timeout, an error) stores the
  // bus error text instead of an answer.
  const QDBusReply<QString> answer = bus_.call(can, QDBus::Block, 5000);
  // "challenge" means the system asks the user for permission itself.
  if (!answer.isValid() || (answer.value() != QLatin1String("yes") && answer.value() != QLatin1String("challenge"))) {
    lastMessage_ = answer.isValid() ? answer.value() : answer.error().message();
    return false;
  }
  QDBusMessage off = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("PowerOff"));
  // Only a system that asks for permission gets an interactive request.
  off << (answer.value() == QLatin1String("challenge"));
  // Blocks for up to ten seconds. Only an error reply counts as failure; any other reply returns
  // true with "requested".
  const QDBusMessage reply = bus_.call(off, QDBus::Block, 10000);
  lastMessage_ = reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QStringLiteral("requested");
  return reply.type() != QDBusMessage::ErrorMessage;
}

std::unique_ptr<IPowerOff> MakeSystemPowerOff() {
  if (PowerOffFenced()) return std::make_unique<TFencedPowerOff>();
  return std::make_unique<TLogindPowerOff>();
}

}  // namespace qmk::ui
