#pragma once

#include "platform/smb/SmbClient.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace zembra {

// The user name and password a share of the table asks for.
struct ShareCredentials {
    QString user;
    QString password;
};

// One share of the table: "\\server\share" stands for the host folder `hostFolder`, or for the
// share `smbUrl` ("smb://host:port/share") that the SMB client reaches.
struct ShareMapping {
    QString server;
    QString share;
    QString hostFolder;
    QByteArray smbUrl;
    std::optional<ShareCredentials> credentials; // none: every user may connect
};

// The network shares: which host folder a UNC path "\\server\share\..." stands for, and the
// temporary connections a job opens to a share with its credentials.
class IShares {
public:
    virtual ~IShares() = default;
    // The host path of a UNC path (extended-length form allowed); empty when no share of the
    // table holds it.
    virtual QString toHost(const QString& uncPath) const = 0;
    // Opens a temporary connection (CONNECT_TEMPORARY). A null user and password stand for the
    // logged-on user's credentials. 0 or a Windows error code: 67 unknown share, 86 wrong
    // password, 1219 another connection to the same server with other credentials.
    virtual int addConnection(const QString& remoteName, const QString* user,
                              const QString* password) = 0;
    // Closes a connection: 0, 2250 when there is none, 2401 while files are open on it
    // (unless `force`).
    virtual int cancelConnection(const QString& remoteName, bool force) = 0;
    // The system's description of an error code (FormatMessageW).
    virtual QString errorText(int code) const = 0;
    // Where the SMB client reaches a UNC path that no host folder stands for: the session of its
    // share (the connected one, else a guest one) and the path's URL. Empty for a path that the
    // table maps to a host folder, and for anything that is not a UNC path.
    virtual SmbTarget smbTarget(const QString&) { return {}; }
    // The shares of the table, for the folder browser's network places.
    virtual QList<ShareMapping> shares() const { return {}; }
    // Whether the share of `uncPath` can be reached now: the host folder that stands for it
    // exists, or its server takes a connection within a few seconds. May block that long: call
    // it off the main thread.
    virtual bool answers(const QString&) { return false; }
};

// The share table of the host. Entries come from the "shares.conf" file of the application
// directory and from ZEMBRA_SHARES (the same entries separated by ";"), one entry a line:
//
//     \\server\share = /host/folder
//     \\server\share = /host/folder | user | password
//     \\server\share = smb://host:port/share
//
// Blanks around the parts are ignored, a line whose first non-blank is "#" is a comment, and a
// later entry for a share replaces an earlier one, so ZEMBRA_SHARES overrides the file. Server,
// share and user names compare case-insensitively, passwords exactly. The password is the rest
// of the entry after the second "|". An smb:// entry takes no credentials: the server checks the
// job's own. A share of a server that the table does not name is reached by the SMB client at
// its server.
class HostShares final : public IShares {
public:
    HostShares() = default;
    // Reads `confHostPath` (a missing file gives no entries), then ZEMBRA_SHARES. Each bad entry
    // is skipped with one line in `warnings`.
    HostShares(const QString& confHostPath, QStringList* warnings);

    // Adds or replaces a share; false when `uncRoot` is not "\\server\share" or `hostFolder`
    // is neither an absolute host path nor an "smb://host[:port]/share" target.
    bool addShare(const QString& uncRoot, const QString& hostFolder,
                  std::optional<ShareCredentials> credentials = std::nullopt);
    // Adds one entry in the format above; false with the reason in `error` when it is bad.
    bool addEntry(const QString& entry, QString* error = nullptr);
    QList<ShareMapping> shares() const override;
    // Whether a share of a server that the table does not name goes to that server through the
    // SMB client (the default), or is unknown (tests, which never reach the network).
    void reachUnlistedServers(bool reach);

    QString toHost(const QString& uncPath) const override;
    int addConnection(const QString& remoteName, const QString* user,
                      const QString* password) override;
    int cancelConnection(const QString& remoteName, bool force) override;
    QString errorText(int code) const override;
    SmbTarget smbTarget(const QString& uncPath) override;
    bool answers(const QString& uncPath) override;

private:
    struct Connection {
        QString server; // lower case
        QString user;   // empty for the logged-on user's credentials
        int uses = 0;   // connections to the same name with the same user
        QString share;  // "server\share" in lower case when the SMB client holds it
    };
    // Where the SMB client finds the share of `uncPath` (empty when a host folder stands for
    // it), its key ("server\share" in lower case) and the path below it.
    QByteArray smbShareUrl(const QString& uncPath, QString* key, QString* rest) const;
    int connectSmb(const QString& key, const QByteArray& shareUrl, const QString& user,
                   const QString& password);
    // The share holding `uncPath` and the path below it ("\\" separated, may be empty).
    const ShareMapping* find(const QString& uncPath, QString* rest) const;

    // The table and the connections; jobs connect, disconnect and map paths from their worker
    // threads.
    mutable std::mutex m_lock;
    QList<ShareMapping> m_shares;
    QHash<QString, Connection> m_connections; // by lower-case remote name
    // The SMB sessions of the connected shares, and the guest ones of shares reached without a
    // connection, by share key.
    QHash<QString, std::shared_ptr<SmbSession>> m_sessions;
    QHash<QString, std::shared_ptr<SmbSession>> m_guestSessions;
    bool m_reachUnlisted = true;
};

} // namespace zembra
