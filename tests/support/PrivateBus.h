#pragma once

#include <QProcess>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

namespace zembra::test {

// A D-Bus daemon of the test's own, with python-dbusmock's templates started on it in place of
// the system's services: the machine's buses are never touched. A daemon or service that does
// not start is a failure the test reports with the reason from `error`.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty while everything started, else why it did not.
    QString error() const { return m_error; }
    QString address() const { return m_address; }

    // Starts dbusmock's `templateName` ("upower", "networkmanager") and waits until `service`
    // is on the bus. False with `error` set when it does not come.
    bool startTemplate(const QString& templateName, const QString& service);

    // Calls a method on the bus; false with `error` set when the call fails.
    bool call(const QString& service, const QString& path, const QString& interface,
              const QString& method, const QVariantList& arguments);
    // A property through org.freedesktop.DBus.Properties.Set.
    bool setProperty(const QString& service, const QString& path, const QString& interface,
                     const QString& name, const QVariant& value);

private:
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_mocks;
    QString m_address;
    QString m_error;
};

} // namespace zembra::test
