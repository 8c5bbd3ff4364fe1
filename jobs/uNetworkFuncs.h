#pragma once

#include <QString>

#include <array>

namespace zembra {

// The owner of one share connection of a network destination (a temporary connection that the
// whole process then uses for that share).
class TNetworkPathConnection {
public:
    static constexpr int kUncDataLength = 4097;

    TNetworkPathConnection() = default;
    // Closes an open connection that this object opened, forcing it.
    ~TNetworkPathConnection();
    TNetworkPathConnection(const TNetworkPathConnection&) = delete;
    TNetworkPathConnection& operator=(const TNetworkPathConnection&) = delete;

    // Opens a temporary connection to the share; an empty (or blank) user name means the
    // logged-on user's credentials. False with LastError set on failure.
    bool Connect(const QString& aNetworkPath, const QString& aUsername, const QString& aPassword);
    // Closes the connection if this object opened it, retrying while files are open.
    void Disconnect(bool aForce);

    QString RemotePath; // the connected path, trimmed; empty when not connected
    QString User;
    QString Password;
    bool Connected = false;
    bool Owned = false; // this object opened the connection and may close it
    QString LastError;  // the last error in words, trimmed
    bool Failed = false;
    std::array<char16_t, kUncDataLength> UNCData{};
    QString URI; // the trimmed path as asked for; emptied on failure or close
};

} // namespace zembra
