#pragma once

#include <QString>

#include <array>

namespace zembra {

// The owner of one share connection of a network destination. Connecting and disconnecting go
// through the storage connection of the job.
class TNetworkPathConnection {
public:
    static constexpr int kUncDataLength = 4097;

    QString FRemotePath; // the connected path, trimmed; empty when not connected
    QString FUser;
    QString FPassword;
    bool FConnected = false;
    bool FOwned = false; // this object opened the connection and may close it
    QString FLastError;  // the last error in words, trimmed
    bool FFailed = false;
    std::array<char16_t, kUncDataLength> FUNCData{};
    QString FURI; // the trimmed path as asked for; emptied on failure or close
};

} // namespace zembra
