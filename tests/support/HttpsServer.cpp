/*
 * Runs tests/support/https_server.py as a child process on a temporary folder. start() optionally
 * makes a self-signed certificate with openssl, launches the script with python3 and reads the
 * port it prints. put() writes files under the folder's root for the server to answer with, and
 * requests() reads the log the script writes. The folder and process live as long as the object,
 * and the destructor kills a server still running.
 */
#include "tests/support/HttpsServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zembra::test {

HttpsServer::HttpsServer(Scheme scheme) : m_scheme(scheme) {
    // Sets both spellings of the variable to "*" for the whole process, so clients started later
    // skip any proxy for every host.
    for (const char* name : {"no_proxy", "NO_PROXY"})
        qputenv(name, "*");
}

HttpsServer::~HttpsServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString HttpsServer::caFile() const {
    return m_dir.filePath(QStringLiteral("cert.pem"));
}

bool HttpsServer::start() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    QStringList arguments = {QStringLiteral(ZEMBRA_TEST_SUPPORT_DIR "/https_server.py"),
                             QStringLiteral("--root"), m_dir.filePath(QStringLiteral("root")),
                             QStringLiteral("--log"),
                             m_dir.filePath(QStringLiteral("requests.log"))};
    if (m_scheme == Scheme::Https) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       m_dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       caFile()});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            m_error = QStringLiteral("openssl req failed: ") +
                      QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
        arguments << QStringLiteral("--cert") << caFile() << QStringLiteral("--key")
                  << m_dir.filePath(QStringLiteral("key.pem"));
    }
    // The script's error output goes to the test's own; only its standard output is read here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return false;
    }
    // Reads a whole line, waiting up to 20 seconds each time and failing when no data comes in
    // that time.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000)) {
            m_error = QStringLiteral("the server did not say its port");
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
        return false;
    }
    // Skips "PORT " (five characters): "PORT 40123" gives 40123, and a non-number gives 0, so
    // start() fails.
    m_port = line.mid(5).toInt();
    return m_port > 0;
}

QString HttpsServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2/%3")
        .arg(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(path);
}

void HttpsServer::put(const QString& path, const QByteArray& content) const {
    // Paths are relative to the served root, and parent folders are made first; if the file cannot
    // be opened, nothing is written and no error is returned.
    const QString file = m_dir.filePath(QStringLiteral("root/") + path);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(content);
}

QStringList HttpsServer::requests() const {
    QFile log(m_dir.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // A missing log answers an empty list; empty lines are dropped.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace zembra::test
