#pragma once

#include <QString>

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

} // namespace zembra
