/*
 * Reads the power source from UPower and the network's metered state from NetworkManager on the
 * D-Bus system bus, or on a bus at a given address. Each query obtains its bus connection anew,
 * asks for one property through org.freedesktop.DBus.Properties.Get with a two-second timeout, and
 * reports an unknown state when the bus or the service gives no answer.
 */
#include "platform/PowerAndNetwork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

namespace zembra {

namespace {

// A hung service must not hold the scheduler's tick for long.
constexpr int kCallTimeoutMs = 2000;

// The system bus, or the bus at `address`; not connected when there is none.
QDBusConnection BusAt(const QString& address) {
    if (!address.isEmpty())
        return QDBusConnection::connectToBus(address, QStringLiteral("zembra-state ") + address);
    // No system bus here (a container, say): no bus connection to set up.
    if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")))
        return QDBusConnection(QStringLiteral("zembra-no-bus"));
    return QDBusConnection::systemBus();
}

// One property through org.freedesktop.DBus.Properties.Get; invalid when nobody answers.
QVariant Property(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& name) {
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get returns the value wrapped in a variant, so it is unwrapped from QDBusVariant to the
    // plain value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

PowerSourceState HostPowerSource::state() {
    const QDBusConnection bus = BusAt(m_busAddress);
    const QString service = QStringLiteral("org.freedesktop.UPower");
    const QVariant onBattery = Property(bus, service, QStringLiteral("/org/freedesktop/UPower"),
                                        service, QStringLiteral("OnBattery"));
    PowerSourceState state;
    // Without an OnBattery answer the state stays unknown; after one, a missing percentage leaves
    // its default while known stays true.
    if (!onBattery.isValid())
        return state;
    state.known = true;
    state.onBattery = onBattery.toBool();
    const QVariant percentage =
        Property(bus, service, QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"),
                 QStringLiteral("org.freedesktop.UPower.Device"), QStringLiteral("Percentage"));
    if (percentage.isValid())
        state.percentage = percentage.toDouble();
    return state;
}

NetworkMetered HostNetworkState::metered() {
    const QString service = QStringLiteral("org.freedesktop.NetworkManager");
    const QVariant metered =
        Property(BusAt(m_busAddress), service, QStringLiteral("/org/freedesktop/NetworkManager"),
                 service, QStringLiteral("Metered"));
    if (!metered.isValid())
        return NetworkMetered::Unknown;
    // NM_METERED_UNKNOWN 0, YES 1, NO 2, GUESS_YES 3, GUESS_NO 4.
    switch (metered.toUInt()) {
    // Guessed values count the same as certain ones; any value outside 1 to 4 gives Unknown.
    case 1:
    case 3:
        return NetworkMetered::Yes;
    case 2:
    case 4:
        return NetworkMetered::No;
    default:
        return NetworkMetered::Unknown;
    }
}

} // namespace zembra
