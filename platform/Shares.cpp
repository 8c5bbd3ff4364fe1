#include "platform/Shares.h"

#include "platform/PathDialect.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zembra {

namespace {

const QString kFormat = QStringLiteral("is not of the form \\\\server\\share = /host/folder [| "
                                       "user | password] or \\\\server\\share = "
                                       "smb://host[:port]/share");
const QLatin1String kSmbScheme("smb://");

// "\\server\share" (extended-length form and one trailing backslash allowed) -> its two names.
bool splitShareRoot(const QString& uncRoot, QString& server, QString& share) {
    QString path = stripExtendedLengthPrefix(uncRoot.trimmed());
    if (!path.startsWith(QLatin1String("\\\\")))
        return false;
    path = path.mid(2);
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const QStringList parts = path.split(QLatin1Char('\\'));
    // Exactly two names are required: "\\srv\docs\" becomes "srv\docs" and splits into srv and
    // docs, while "\\srv\docs\sub" gives three parts and "\\srv" one, and both are refused.
    if (parts.size() != 2)
        return false;
    // An empty part, as in "\\srv\\docs", a dot name or a name holding a slash is refused.
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/')))
            return false;
    server = parts[0];
    share = parts[1];
    return true;
}

// "smb://host[:port]/share[/]" -> the URL the client takes ("smb://host:port/share" with the
// share name percent-encoded); empty when it is not of that form.
QByteArray parseSmbTarget(const QString& target) {
    if (!target.startsWith(kSmbScheme, Qt::CaseInsensitive))
        return {};
    QString rest = target.mid(kSmbScheme.size());
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[1].isEmpty() || parts[1] == QLatin1String(".") ||
        parts[1] == QLatin1String(".."))
        return {};
    const QStringList hostPort = parts[0].split(QLatin1Char(':'));
    // More than one colon is refused, as is a host holding '@', which a URL would read as a user
    // part.
    if (hostPort.size() > 2 || hostPort[0].isEmpty() || hostPort[0].contains(QLatin1Char('@')))
        return {};
    QByteArray url = QByteArray(kSmbScheme.data()) + QUrl::toPercentEncoding(hostPort[0]);
    if (hostPort.size() == 2) {
        bool ok = false;
        const uint port = hostPort[1].toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return {};
        url += ':' + QByteArray::number(port);
    }
    return url + '/' + QUrl::toPercentEncoding(parts[1]);
}

// The server, share and the path below them of a UNC path (extended-length form allowed).
bool splitUncPath(const QString& uncPath, QString& server, QString& share, QString& rest) {
    // Blanks around a typed share name are forgiven; a name below it may end in a blank.
    qsizetype start = 0;
    // Only leading blanks are skipped here, so a trailing blank in a name below the share
    // survives.
    while (start < uncPath.size() && uncPath[start].isSpace())
        ++start;
    QString path = stripExtendedLengthPrefix(uncPath.mid(start));
    if (!path.startsWith(QLatin1String("\\\\")))
        return false;
    const qsizetype serverEnd = path.indexOf(QLatin1Char('\\'), 2);
    if (serverEnd < 0)
        return false;
    const qsizetype shareEnd = path.indexOf(QLatin1Char('\\'), serverEnd + 1);
    // Only a path that ends at the share name is trimmed; the indices found above stay valid
    // because the path starts with backslashes and only its end can change. "\\srv\docs  " gives
    // share "docs".
    if (shareEnd < 0)
        path = path.trimmed();
    server = path.mid(2, serverEnd - 2);
    share = path.mid(serverEnd + 1, shareEnd < 0 ? -1 : shareEnd - serverEnd - 1);
    rest = shareEnd < 0 ? QString() : path.mid(shareEnd + 1);
    // "\\srv\" finds no share name and is refused.
    return !server.isEmpty() && !share.isEmpty();
}

// The key of a connection: the remote name without extended-length prefix and trailing
// backslashes, in lower case, as Windows matches connection names.
QString connectionKey(const QString& remoteName) {
    QString key = stripExtendedLengthPrefix(remoteName.trimmed());
    // The size check keeps the leading "\\" from being chopped; "\\SRV\Docs\\" gives "\\srv\docs".
    while (key.size() > 2 && key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.toLower();
}

} // namespace

// A missing file is not an error; one that exists but cannot be opened gives a warning and the
// variable is still read. Warnings go to the list only when one is given.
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
            // A UTF-8 byte order mark is dropped so that the first entry parses.
            if (bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
            const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // Trimming also removes the '\r' of Windows line ends; warnings count lines from
                // 1.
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
    // Entries from the variable are added after the file's, so an entry for a share the file
    // already maps replaces it.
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
    if (!splitShareRoot(uncRoot, mapping.server, mapping.share))
        return false;
    if (hostFolder.startsWith(kSmbScheme, Qt::CaseInsensitive)) {
        mapping.smbUrl = parseSmbTarget(hostFolder);
        if (mapping.smbUrl.isEmpty() || credentials)
            return false;
    } else if (hostFolder.startsWith(QLatin1Char('/'))) {
        mapping.hostFolder = hostFolder;
        // Trailing slashes are dropped except for a lone "/": "/mnt/nas//" becomes "/mnt/nas".
        while (mapping.hostFolder.size() > 1 && mapping.hostFolder.endsWith(QLatin1Char('/')))
            mapping.hostFolder.chop(1);
    } else {
        return false;
    }
    mapping.credentials = std::move(credentials);

    const std::lock_guard lock(m_lock);
    // Server and share are matched without regard to case; a match is replaced where it stands,
    // keeping the table's order.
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
    // The first '=' splits the entry, so the folder part may itself hold '='.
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
    // With no bar, left(-1) takes the whole value. "\\srv\docs = /mnt/docs | alice | pa|ss" gives
    // folder "/mnt/docs", user "alice" and password "pa|ss"; with one bar only the user is read.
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
    if (folder.startsWith(kSmbScheme, Qt::CaseInsensitive)) {
        if (credentials)
            return fail(QStringLiteral("names a user for an smb:// target, whose server checks "
                                       "the job's own user name and password"));
        if (parseSmbTarget(folder).isEmpty())
            return fail(kFormat);
    } else if (!folder.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("maps to \"%1\", which is not an absolute path").arg(folder));
    // A refusal that only addShare detects is reported with the general format text.
    return addShare(root, folder, std::move(credentials)) || fail(kFormat);
}

QList<ShareMapping> HostShares::shares() const {
    const std::lock_guard lock(m_lock);
    // The table is returned as a copy taken under the lock.
    return m_shares;
}

// Takes no lock itself: callers hold m_lock, and the returned pointer into m_shares may be
// invalidated by a later addShare.
const ShareMapping* HostShares::find(const QString& uncPath, QString* rest) const {
    QString server;
    QString share;
    QString below;
    if (!splitUncPath(uncPath, server, share, below))
        return nullptr;
    for (const ShareMapping& m : m_shares) {
        if (m.server.compare(server, Qt::CaseInsensitive) == 0 &&
            m.share.compare(share, Qt::CaseInsensitive) == 0) {
            if (rest)
                *rest = below;
            return &m;
        }
    }
    return nullptr;
}

// Takes no lock itself, so callers hold m_lock; key and rest must both be given. The key is
// "server\share" in lower case, the same for every path under that share.
QByteArray HostShares::smbShareUrl(const QString& uncPath, QString* key, QString* rest) const {
    QString server;
    QString share;
    if (!splitUncPath(uncPath, server, share, *rest))
        return {};
    *key = (server + QLatin1Char('\\') + share).toLower();
    // A listed share gives its own URL, which is empty for a share mapped to a host folder.
    if (const ShareMapping* mapping = find(uncPath, nullptr))
        return mapping->smbUrl;
    // A server that the table names is the table's: a share it does not list is unknown.
    if (!m_reachUnlisted)
        return {};
    for (const ShareMapping& m : m_shares)
        if (m.server.compare(server, Qt::CaseInsensitive) == 0)
            return {};
    // Dot names and "?" as a server are never turned into a URL.
    if (server == QLatin1String(".") || server == QLatin1String("?") ||
        share == QLatin1String("..") || share == QLatin1String("."))
        return {};
    return QByteArray(kSmbScheme.data()) + QUrl::toPercentEncoding(server) + '/' +
           QUrl::toPercentEncoding(share);
}

// Only shares mapped to a host folder have a host path; hostPathBelow joins the part of the path
// below the share to that folder.
QString HostShares::toHost(const QString& uncPath) const {
    const std::lock_guard lock(m_lock);
    QString rest;
    const ShareMapping* share = find(uncPath, &rest);
    if (!share || share->hostFolder.isEmpty())
        return {};
    return hostPathBelow(share->hostFolder, rest);
}

// Returns 0 or a NetError code. A null user or password counts as empty.
int HostShares::addConnection(const QString& remoteName, const QString* user,
                              const QString* password) {
    const QString who = user ? *user : QString();
    const QString secret = password ? *password : QString();
    QString key;
    QByteArray smbUrl;
    {
        const std::lock_guard lock(m_lock);
        QString server;
        QString shareName;
        QString rest;
        if (!splitUncPath(remoteName, server, shareName, rest))
            return NetError::BadNetName;
        // The server is lowered so that connections to "NAS" and "nas" are compared as the same
        // server.
        server = server.toLower();
        // One process holds one set of credentials per server, as Windows does.
        for (const Connection& c : std::as_const(m_connections))
            if (c.server == server && c.user.compare(who, Qt::CaseInsensitive) != 0)
                return NetError::SessionCredentialConflict;
        smbUrl = smbShareUrl(remoteName, &key, &rest);
        if (smbUrl.isEmpty()) {
            const ShareMapping* share = find(remoteName, nullptr);
            // A share whose folder is not there (an unmounted share) cannot be found either.
            if (!share || !QFileInfo(share->hostFolder).isDir())
                return NetError::BadNetName;
            // A share listed without credentials accepts any user. With credentials the checks run
            // in order: no user gives AccessDenied, another user LogonFailure, then a password
            // compared with case gives InvalidPassword.
            if (share->credentials) {
                if (who.isEmpty())
                    return NetError::AccessDenied;
                if (who.compare(share->credentials->user, Qt::CaseInsensitive) != 0)
                    return NetError::LogonFailure;
                if (secret != share->credentials->password)
                    return NetError::InvalidPassword;
            }
            // The first connection to a remote name creates its entry; each repeat raises the
            // count, and each needs its own cancelConnection. A host-folder connection leaves
            // share empty, so no session is tied to it.
            Connection& c = m_connections[connectionKey(remoteName)];
            c.server = server;
            c.user = who;
            ++c.uses;
            return 0;
        }
    }
    // The server is asked without the lock held: it may take a while to answer.
    if (const int code = connectSmb(key, smbUrl, who, secret); code != 0)
        return code;
    const std::lock_guard lock(m_lock);
    Connection& c = m_connections[connectionKey(remoteName)];
    // The key is lowered "server\share", so "nas\data" gives server "nas".
    c.server = key.left(key.indexOf(QLatin1Char('\\')));
    c.user = who;
    c.share = key;
    ++c.uses;
    return 0;
}

int HostShares::connectSmb(const QString& key, const QByteArray& shareUrl, const QString& user,
                           const QString& password) {
    std::shared_ptr<SmbSession> session;
    {
        const std::lock_guard lock(m_lock);
        // Only the look-up holds the lock; connect below runs without it.
        session = m_sessions.value(key);
    }
    // A connection of the same user to the same share shares its session; the server is asked
    // again all the same, so that a server gone away since is reported now.
    if (!session || !session->sameCredentials(user, password))
        session = std::make_shared<SmbSession>(shareUrl, user, password);
    // On failure nothing is stored, so a session kept from before stays as it was.
    if (const int code = session->connect(); code != 0)
        return code;
    const std::lock_guard lock(m_lock);
    // The session, new or reused, is stored under the share key and replaces any earlier one.
    m_sessions.insert(key, session);
    return 0;
}

// The second argument is not used.
int HostShares::cancelConnection(const QString& remoteName, bool) {
    const std::lock_guard lock(m_lock);
    const auto it = m_connections.find(connectionKey(remoteName));
    if (it == m_connections.end())
        return NetError::NotConnected;
    // Only the release of the last use removes the connection.
    if (--it->uses > 0)
        return 0;
    // The share key is copied before erase, which ends the entry it is read from.
    const QString share = it->share;
    m_connections.erase(it);
    // The last connection to a share closes its session, and with it the credentials.
    if (!share.isEmpty()) {
        bool used = false;
        // Remote names "\\nas\data" and "\\nas\data\sub" are separate connections but share the
        // key "nas\data", so the session stays while either remains.
        for (const Connection& c : std::as_const(m_connections))
            used = used || c.share == share;
        if (!used)
            m_sessions.remove(share);
    }
    return 0;
}

void HostShares::reachUnlistedServers(bool reach) {
    const std::lock_guard lock(m_lock);
    m_reachUnlisted = reach;
}

SmbTarget HostShares::smbTarget(const QString& uncPath) {
    const std::lock_guard lock(m_lock);
    QString key;
    QString rest;
    const QByteArray shareUrl = smbShareUrl(uncPath, &key, &rest);
    if (shareUrl.isEmpty())
        return {};
    // A session opened by addConnection is preferred; otherwise one guest session per share is
    // made once and kept for later calls.
    std::shared_ptr<SmbSession> session = m_sessions.value(key);
    if (!session) {
        // Without a connection the share is reached as a guest, as Windows reaches a share
        // with the logged-on user's credentials.
        std::shared_ptr<SmbSession>& guest = m_guestSessions[key];
        if (!guest)
            guest = std::make_shared<SmbSession>(shareUrl, QString(), QString());
        session = guest;
    }
    // smbUrlBelow adds the part of the path below the share to the share's URL.
    return {session, smbUrlBelow(shareUrl, rest)};
}

QString HostShares::errorText(int code) const {
    switch (code) {
    case NetError::AccessDenied:
        return QStringLiteral("Access is denied.");
    case NetError::BadNetPath:
        return QStringLiteral("The network path was not found.");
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
    // Other codes are read as system errors and take their text.
    default:
        return systemError(code).text;
    }
}

namespace {

// Whether `host` takes a TCP connection on `port` within `timeoutMs`.
bool TakesConnection(const QByteArray& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool answered = false;
    // Addresses are tried in turn until one takes the connection; each socket is closed before the
    // next.
    for (addrinfo* a = found; a && !answered; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // A non-blocking connect may finish at once, as it can on the local host.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // A socket becomes writable once the attempt ends either way; SO_ERROR tells success
            // from refusal, and a timeout (poll returning 0) counts as no answer. The wait applies
            // per address, so two addresses can take up to twice timeoutMs.
            answered = ::poll(&p, 1, timeoutMs) == 1 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

} // namespace

bool HostShares::answers(const QString& uncPath) {
    QByteArray url;
    {
        const std::lock_guard lock(m_lock);
        QString rest;
        if (const ShareMapping* mapping = find(uncPath, &rest);
            mapping && !mapping->hostFolder.isEmpty())
            return QFileInfo(mapping->hostFolder).isDir();
        QString key;
        url = smbShareUrl(uncPath, &key, &rest);
    }
    if (url.isEmpty())
        return false;
    const QUrl parsed = QUrl::fromEncoded(url);
    return TakesConnection(parsed.host().toUtf8(), parsed.port(445), 3000);
}

} // namespace zembra
