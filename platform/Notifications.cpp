/*
 * Shows one desktop notification through org.freedesktop.Notifications on the session bus,
 * returning false when there is no session bus, no service or no valid reply.
 */
#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace zembra {

bool HostDesktopNotifications::notify(const QString& title, const QString& text, bool warning) {
    // Outside a desktop session there is no session bus to ask.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"), bus);
    if (!service.isValid())
        return false;
    QVariantMap hints;
    // The urgency hint is a byte: 2 (critical) for a warning, 1 (normal) otherwise.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(warning ? 2 : 1));
    // Notify takes the application name, replaces-id 0 for a new message, icon, summary, body, no
    // actions, the hints and -1 for the server's own timeout.
    const QDBusReply<uint> reply = service.call(
        QStringLiteral("Notify"), QStringLiteral("Zembra Backup"), uint(0),
        warning ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information"), title,
        text, QStringList(), hints, int(-1));
    return reply.isValid();
}

} // namespace zembra
