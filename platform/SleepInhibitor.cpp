#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <unistd.h>

namespace zembra {

HostSleepInhibitor::HostSleepInhibitor() = default;

HostSleepInhibitor::~HostSleepInhibitor() {
    release();
}

bool HostSleepInhibitor::block() {
    if (m_fd >= 0)
        return true;
    // No system bus here (a container, say): nothing to ask, and no bus connection to set up.
    if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")))
        return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return false;
    const QDBusReply<QDBusUnixFileDescriptor> reply = manager.call(
        QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), QStringLiteral("Zembra Backup"),
        QStringLiteral("Backup jobs are running or scheduled"), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    // The reply's descriptor closes with the reply; the lock lasts as long as our copy.
    m_fd = ::dup(reply.value().fileDescriptor());
    return m_fd >= 0;
}

void HostSleepInhibitor::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace zembra
