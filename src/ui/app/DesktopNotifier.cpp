/*
 * Posts the completion notice as a freedesktop Notify call on the session bus, sending it without
 * waiting for a reply. Before each post it checks that the notification service is running or can
 * be started on demand.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace vorenta::ui {

namespace {
const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

bool DesktopNotifier::applicationIsActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool DesktopNotifier::serviceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A service may also be started on demand by the bus; both count.
    if (bus.interface()->isServiceRegistered(kService)) return true;
    const QStringList activatable = bus.interface()->activatableServiceNames();
    return activatable.contains(kService);
}

void DesktopNotifier::post(const UserNotification& n) {
    if (!serviceAvailable()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vorenta"));
    // Notify's arguments in order: application name, replaces-id 0 for a new notice, icon name,
    // summary, body, no actions, hints, and timeout -1 for the server's default.
    call << QStringLiteral("Vorenta") << uint(0) << QStringLiteral("vorenta")
         << QString::fromStdString(n.title) << QString::fromStdString(n.body) << QStringList()
         << hints << int(-1);
    QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace vorenta::ui
