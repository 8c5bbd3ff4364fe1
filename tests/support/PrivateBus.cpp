/*
 * Runs a private dbus-daemon session bus and python-dbusmock templates on it. The constructor
 * starts the daemon and reads its address. startTemplate() launches a mock with both bus addresses
 * pointed at that daemon and waits for its service name, and call() and setProperty() send
 * blocking method calls over one named connection. Any failure leaves its reason in m_error, and
 * once it is set startTemplate() refuses to run. The destructor drops the connection, then stops
 * the mocks, then the daemon.
 */
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>

namespace zembra::test {

namespace {

// dbusmock comes from the Debian package, beside the system's Python.
const QString kPython = QStringLiteral("/usr/bin/python3");

QDBusConnection Bus(const QString& address) {
    // Connections are named by address, so every call reuses one connection to the daemon and the
    // destructor can close it by the same name.
    return QDBusConnection::connectToBus(address, QStringLiteral("zembra-test ") + address);
}

} // namespace

PrivateBus::PrivateBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    const QDeadlineTimer deadline(10000);
    // Polls in 100 ms steps for up to 10 seconds until the daemon prints its address line.
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // An empty address leaves the object unusable: startTemplate() sees m_error and returns false.
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: ") +
                  QString::fromUtf8(m_daemon.readAllStandardError());
}

PrivateBus::~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("zembra-test ") + m_address);
    // Each mock gets a chance to end on terminate() before it is killed.
    for (auto& mock : m_mocks) {
        mock->terminate();
        if (!mock->waitForFinished(5000))
            mock->kill();
        mock->waitForFinished(5000);
    }
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

bool PrivateBus::startTemplate(const QString& templateName, const QString& service) {
    if (!m_error.isEmpty())
        return false;
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The templates of system services take the system bus of their environment: both buses
    // the mock may ask for are this one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    mock->setProcessEnvironment(env);
    // Merged channels let the failure message below carry both the mock's output and its errors.
    mock->setProcessChannelMode(QProcess::MergedChannels);
    mock->start(kPython, {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("--template"), templateName});
    if (!mock->waitForStarted(10000)) {
        m_error = QStringLiteral("python3 -m dbusmock did not start: ") + mock->errorString();
        return false;
    }
    QProcess* raw = mock.get();
    // Kept from here on so the destructor stops the mock even when it never registers.
    m_mocks.push_back(std::move(mock));
    const QDBusConnection bus = Bus(m_address);
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (bus.interface() && bus.interface()->isServiceRegistered(service))
            return true;
        // Waits up to 50 ms for the mock to exit; once it has exited, waiting longer is pointless
        // and its output is reported below.
        if (raw->waitForFinished(50))
            break;
    }
    m_error = QStringLiteral("dbusmock's %1 template did not put %2 on the bus: %3")
                  .arg(templateName, service, QString::fromUtf8(raw->readAll()));
    return false;
}

bool PrivateBus::call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to 10 seconds; an error reply or a timeout stores the method name and message
    // in m_error.
    const QDBusMessage reply = Bus(m_address).call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_error = method + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

bool PrivateBus::setProperty(const QString& service, const QString& path, const QString& interface,
                             const QString& name, const QVariant& value) {
    // Properties.Set takes its value as a variant, so it is wrapped in QDBusVariant rather than
    // sent as its own type.
    return call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Set"), {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

} // namespace zembra::test
