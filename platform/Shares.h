#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace zembra {

// Windows error codes of the share connection (WNetAddConnection2W / WNetCancelConnectionW).
namespace NetError {
inline constexpr int AccessDenied = 5;
inline constexpr int BadNetName = 67;
inline constexpr int InvalidPassword = 86;
inline constexpr int SessionCredentialConflict = 1219;
inline constexpr int LogonFailure = 1326;
inline constexpr int NotConnected = 2250;
inline constexpr int OpenFiles = 2401;
} // namespace NetError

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
};

// The user name and password a share of the table asks for.
struct ShareCredentials {
    QString user;
    QString password;
};

// One share of the table: "\\server\share" stands for the host folder `hostFolder`.
struct ShareMapping {
    QString server;
    QString share;
    QString hostFolder;
    std::optional<ShareCredentials> credentials; // none: every user may connect
};

// The share table of the host. Entries come from the "shares.conf" file of the application
// directory and from ZEMBRA_SHARES (the same entries separated by ";"), one entry a line:
//
//     \\server\share = /host/folder
//     \\server\share = /host/folder | user | password
//
// Blanks around the parts are ignored, a line whose first non-blank is "#" is a comment, and a
// later entry for a share replaces an earlier one, so ZEMBRA_SHARES overrides the file. Server,
// share and user names compare case-insensitively, passwords exactly. The password is the rest
// of the entry after the second "|".
class HostShares final : public IShares {
public:
    HostShares() = default;
    // Reads `confHostPath` (a missing file gives no entries), then ZEMBRA_SHARES. Each bad entry
    // is skipped with one line in `warnings`.
    HostShares(const QString& confHostPath, QStringList* warnings);

    // Adds or replaces a share; false when `uncRoot` is not "\\server\share" or `hostFolder`
    // is not an absolute host path.
    bool addShare(const QString& uncRoot, const QString& hostFolder,
                  std::optional<ShareCredentials> credentials = std::nullopt);
    // Adds one entry in the format above; false with the reason in `error` when it is bad.
    bool addEntry(const QString& entry, QString* error = nullptr);
    QList<ShareMapping> shares() const;

    QString toHost(const QString& uncPath) const override;
    int addConnection(const QString& remoteName, const QString* user,
                      const QString* password) override;
    int cancelConnection(const QString& remoteName, bool force) override;
    QString errorText(int code) const override;

private:
    struct Connection {
        QString server; // lower case
        QString user;   // empty for the logged-on user's credentials
        int uses = 0;   // connections to the same name with the same user
    };
    // The share holding `uncPath` and the path below it ("\\" separated, may be empty).
    const ShareMapping* find(const QString& uncPath, QString* rest) const;

    // The table and the connections; jobs connect, disconnect and map paths from their worker
    // threads.
    mutable std::mutex m_lock;
    QList<ShareMapping> m_shares;
    QHash<QString, Connection> m_connections; // by lower-case remote name
};

} // namespace zembra
