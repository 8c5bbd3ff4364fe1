#include "platform/Shares.h"

#include "platform/PathDialect.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace zembra {

namespace {

const QString kFormat =
    QStringLiteral("is not of the form \\\\server\\share = /host/folder [| user | password]");

// "\\server\share" (extended-length form and one trailing backslash allowed) -> its two names.
bool splitShareRoot(const QString& uncRoot, QString& server, QString& share) {
    QString path = stripExtendedLengthPrefix(uncRoot.trimmed());
    if (!path.startsWith(QLatin1String("\\\\")))
        return false;
    path = path.mid(2);
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const QStringList parts = path.split(QLatin1Char('\\'));
    if (parts.size() != 2)
        return false;
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/')))
            return false;
    server = parts[0];
    share = parts[1];
    return true;
}

// The key of a connection: the remote name without extended-length prefix and trailing
// backslashes, in lower case, as Windows matches connection names.
QString connectionKey(const QString& remoteName) {
    QString key = stripExtendedLengthPrefix(remoteName.trimmed());
    while (key.size() > 2 && key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.toLower();
}

} // namespace

HostShares::HostShares(const QString& confHostPath, QStringList* warnings) {
    const auto warn = [warnings](const QString& text) {
        if (warnings)
            warnings->append(text);
    };
    const QString fileName = QFileInfo(confHostPath).fileName();
    QFile file(confHostPath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            warn(QStringLiteral("%1 cannot be read: %2").arg(confHostPath, file.errorString()));
        } else {
            QByteArray bytes = file.readAll();
            if (bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
            const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString line = lines[i].trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                QString error;
                if (!addEntry(line, &error))
                    warn(QStringLiteral("%1 line %2: %3; skipped")
                             .arg(fileName, QString::number(i + 1), error));
            }
        }
    }
    const QString env =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZEMBRA_SHARES"));
    for (const QString& raw : env.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#')))
            continue;
        QString error;
        if (!addEntry(entry, &error))
            warn(QStringLiteral("ZEMBRA_SHARES: %1; skipped").arg(error));
    }
}

bool HostShares::addShare(const QString& uncRoot, const QString& hostFolder,
                          std::optional<ShareCredentials> credentials) {
    ShareMapping mapping;
    if (!splitShareRoot(uncRoot, mapping.server, mapping.share) ||
        !hostFolder.startsWith(QLatin1Char('/')))
        return false;
    mapping.hostFolder = hostFolder;
    while (mapping.hostFolder.size() > 1 && mapping.hostFolder.endsWith(QLatin1Char('/')))
        mapping.hostFolder.chop(1);
    mapping.credentials = std::move(credentials);

    const std::lock_guard lock(m_lock);
    for (ShareMapping& existing : m_shares) {
        if (existing.server.compare(mapping.server, Qt::CaseInsensitive) == 0 &&
            existing.share.compare(mapping.share, Qt::CaseInsensitive) == 0) {
            existing = std::move(mapping);
            return true;
        }
    }
    m_shares.append(std::move(mapping));
    return true;
}

bool HostShares::addEntry(const QString& entry, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("\"%1\" %2").arg(entry.trimmed(), why);
        return false;
    };
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq < 0)
        return fail(kFormat);
    const QString root = entry.left(eq).trimmed();
    const QString value = entry.mid(eq + 1);
    QString server;
    QString share;
    if (!splitShareRoot(root, server, share))
        return fail(kFormat);

    // The folder, then the user, then everything else is the password (it may hold "|").
    const qsizetype bar1 = value.indexOf(QLatin1Char('|'));
    const QString folder = value.left(bar1).trimmed();
    std::optional<ShareCredentials> credentials;
    if (bar1 >= 0) {
        const qsizetype bar2 = value.indexOf(QLatin1Char('|'), bar1 + 1);
        ShareCredentials c;
        c.user = value.mid(bar1 + 1, bar2 < 0 ? -1 : bar2 - bar1 - 1).trimmed();
        if (bar2 >= 0)
            c.password = value.mid(bar2 + 1).trimmed();
        if (c.user.isEmpty())
            return fail(QStringLiteral("names no user before the password"));
        credentials = std::move(c);
    }
    if (folder.isEmpty())
        return fail(kFormat);
    if (!folder.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("maps to \"%1\", which is not an absolute path").arg(folder));
    return addShare(root, folder, std::move(credentials)) || fail(kFormat);
}

QList<ShareMapping> HostShares::shares() const {
    const std::lock_guard lock(m_lock);
    return m_shares;
}

const ShareMapping* HostShares::find(const QString& uncPath, QString* rest) const {
    const QString path = stripExtendedLengthPrefix(uncPath);
    if (!path.startsWith(QLatin1String("\\\\")))
        return nullptr;
    const qsizetype serverEnd = path.indexOf(QLatin1Char('\\'), 2);
    if (serverEnd < 0)
        return nullptr;
    const qsizetype shareEnd = path.indexOf(QLatin1Char('\\'), serverEnd + 1);
    const QString server = path.mid(2, serverEnd - 2);
    const QString share = path.mid(serverEnd + 1, shareEnd < 0 ? -1 : shareEnd - serverEnd - 1);
    for (const ShareMapping& m : m_shares) {
        if (m.server.compare(server, Qt::CaseInsensitive) == 0 &&
            m.share.compare(share, Qt::CaseInsensitive) == 0) {
            if (rest)
                *rest = shareEnd < 0 ? QString() : path.mid(shareEnd + 1);
            return &m;
        }
    }
    return nullptr;
}

QString HostShares::toHost(const QString& uncPath) const {
    const std::lock_guard lock(m_lock);
    QString rest;
    const ShareMapping* share = find(uncPath, &rest);
    if (!share)
        return {};
    return hostPathBelow(share->hostFolder, rest);
}

int HostShares::addConnection(const QString& remoteName, const QString* user,
                              const QString* password) {
    const std::lock_guard lock(m_lock);
    const ShareMapping* share = find(remoteName, nullptr);
    // A share whose folder is not there (an unmounted share) cannot be found either.
    if (!share || !QFileInfo(share->hostFolder).isDir())
        return NetError::BadNetName;
    const QString who = user ? *user : QString();
    const QString server = share->server.toLower();
    // One process holds one set of credentials per server, as Windows does.
    for (const Connection& c : std::as_const(m_connections))
        if (c.server == server && c.user.compare(who, Qt::CaseInsensitive) != 0)
            return NetError::SessionCredentialConflict;
    if (share->credentials) {
        if (who.isEmpty())
            return NetError::AccessDenied;
        if (who.compare(share->credentials->user, Qt::CaseInsensitive) != 0)
            return NetError::LogonFailure;
        if ((password ? *password : QString()) != share->credentials->password)
            return NetError::InvalidPassword;
    }
    Connection& c = m_connections[connectionKey(remoteName)];
    c.server = server;
    c.user = who;
    ++c.uses;
    return 0;
}

int HostShares::cancelConnection(const QString& remoteName, bool) {
    const std::lock_guard lock(m_lock);
    const auto it = m_connections.find(connectionKey(remoteName));
    if (it == m_connections.end())
        return NetError::NotConnected;
    if (--it->uses <= 0)
        m_connections.erase(it);
    return 0;
}

QString HostShares::errorText(int code) const {
    switch (code) {
    case NetError::AccessDenied:
        return QStringLiteral("Access is denied.");
    case NetError::BadNetName:
        return QStringLiteral("The network name cannot be found.");
    case NetError::InvalidPassword:
        return QStringLiteral("The specified network password is not correct.");
    case NetError::SessionCredentialConflict:
        return QStringLiteral("Multiple connections to a server or shared resource by the same "
                              "user, using more than one user name, are not allowed. Disconnect "
                              "all previous connections to the server or shared resource and "
                              "try again.");
    case NetError::LogonFailure:
        return QStringLiteral("The user name or password is incorrect.");
    case NetError::NotConnected:
        return QStringLiteral("This network connection does not exist.");
    case NetError::OpenFiles:
        return QStringLiteral("This network connection has files open or requests pending.");
    default:
        return systemError(code).text;
    }
}

} // namespace zembra
