#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zembra::test {

// A web server of a test's own (tests/support/https_server.py) on 127.0.0.1 at a free port:
// HTTPS with a self-signed certificate made for it in a temporary folder (`caFile()` is what a
// client trusts), or plain HTTP. It serves the files put into it and plays the misbehaving
// servers the script lists (redirect chains, a stall, chunks, a slow answer). Proxies are
// turned off for the process, so requests to it never leave the machine.
class HttpsServer {
public:
    enum class Scheme { Https, Http };
    explicit HttpsServer(Scheme scheme = Scheme::Https);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Makes the certificate and starts the server; false with the reason in error().
    bool start();
    QString error() const { return m_error; }

    // "https://127.0.0.1:<port>/" followed by `path`.
    QString url(const QString& path = {}) const;
    QString caFile() const;
    // Puts a file the server answers `path` with.
    void put(const QString& path, const QByteArray& content) const;
    // The requests so far, as "<path>\t<user agent>".
    QStringList requests() const;

private:
    QTemporaryDir m_dir;
    Scheme m_scheme;
    QProcess m_process;
    QString m_error;
    int m_port = 0;
};

} // namespace zembra::test
