#include "jobs/uNetworkFuncs.h"

#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/Shares.h"

#include <algorithm>
#include <exception>

namespace zembra {

namespace {

// The program's words put before the system's description of a connection error.
QString ErrorPrefix(int code) {
    switch (code) {
    case 5:
        return QStringLiteral("Access denied:");
    case 66:
        return QStringLiteral("Bad device type:");
    case 67:
        return QStringLiteral("Bad network Name:");
    case 85:
        return QStringLiteral("Already assigned:");
    case 86:
        return QStringLiteral("Invalid password:");
    case 170:
        return QStringLiteral("Busy:");
    case 1200:
        return QStringLiteral("Bad device:");
    case 1202:
        return QStringLiteral("Device already remembered:");
    case 1203:
        return QStringLiteral("No Net or bad path:");
    case 1204:
        return QStringLiteral("Bad provider:");
    case 1205:
        return QStringLiteral("Cannot open profile:");
    case 1206:
        return QStringLiteral("Bad profile:");
    case 1208:
        return QStringLiteral("Extended error:");
    case 1222:
        return QStringLiteral("No Network:");
    case 1223:
        return QStringLiteral("Canceled:");
    default:
        return {};
    }
}

// Retries of a close refused because of open files: 99 more at 100 ms, about ten seconds.
constexpr int kOpenFilesRetries = 99;
constexpr int kOpenFilesWaitMs = 100;

} // namespace

TNetworkPathConnection::~TNetworkPathConnection() {
    // A destructor must not throw; a close that fails here has nobody left to tell.
    try {
        if (Connected)
            Disconnect(true);
    } catch (...) {
    }
}

bool TNetworkPathConnection::Connect(const QString& aNetworkPath, const QString& aUsername,
                                     const QString& aPassword) {
    Failed = false;
    LastError.clear();
    const QString path = aNetworkPath.trimmed();
    if (Connected)
        Disconnect(true);

    URI = path;
    UNCData.fill(0);
    // The remote name must end in a zero within the array; a longer path is refused rather
    // than cut, since a cut path would name another folder.
    if (path.size() > kUncDataLength - 1) {
        URI.clear();
        LastError = QStringLiteral("The network path is too long (%1 characters, at most %2).")
                        .arg(path.size())
                        .arg(kUncDataLength - 1);
        Failed = true;
        return false;
    }
    std::copy(path.utf16(), path.utf16() + path.size(), UNCData.begin());
    const QString remoteName = QString::fromUtf16(UNCData.data(), path.size());

    IShares& shares = *Platform::current().shares;
    // A user name of blanks counts as none: the logged-on user's credentials then apply. A real
    // one goes to the system as typed.
    const int code = aUsername.trimmed().isEmpty()
                         ? shares.addConnection(remoteName, nullptr, nullptr)
                         : shares.addConnection(remoteName, &aUsername, &aPassword);
    if (code != 0) {
        UNCData.fill(0);
        URI.clear();
        const QString prefix = ErrorPrefix(code);
        const QString text = shares.errorText(code);
        LastError = (prefix.isEmpty() ? text : prefix + QLatin1Char(' ') + text).trimmed();
        Failed = !LastError.isEmpty();
        return false;
    }
    Owned = true;
    Connected = true;
    User = aUsername;
    Password = aPassword;
    RemotePath = path;
    return true;
}

void TNetworkPathConnection::Disconnect(bool aForce) {
    if (!Connected || !Owned)
        return;
    Platform& platform = Platform::current();
    const auto end = std::find(UNCData.cbegin(), UNCData.cend(), char16_t(0));
    const QString remoteName =
        QString::fromUtf16(UNCData.data(), qsizetype(end - UNCData.cbegin()));
    int answer = platform.shares->cancelConnection(remoteName, aForce);
    for (int retry = 0; retry < kOpenFilesRetries && answer == NetError::OpenFiles; ++retry) {
        platform.clock->sleepMs(kOpenFilesWaitMs);
        answer = platform.shares->cancelConnection(remoteName, aForce);
    }
    // A close the system refuses is not reported: the connection counts as closed regardless.
    Connected = false;
    Owned = false;
    RemotePath.clear();
    User.clear();
    Password.clear();
    URI.clear();
}

namespace {

// The job folder inside the destination folder when that folder is there; else the error text,
// logged and counted.
TStorageConnection CheckDestinationFolder(TJob& job) {
    if (Platform::current().fileSystem->directoryExists(
            ExtendedLengthPath(job.DestinationPath, true)))
        return {CombinePath(job.DestinationPath, job.stJobName), {}};
    const QString text = job.TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                         job.TranslateText(QStringLiteral("The directory does not exist:")) +
                         QLatin1Char(' ') + job.DestinationPath;
    job.LastJobResult.Log.append(TimedLine(text));
    ++job.LastJobResult.ErrorsCount;
    return {{}, text};
}

} // namespace

QString RemoteJobFilePath(const QString& jobFolder) {
    return jobFolder + QStringLiteral(".bmj");
}

TStorageConnection TJob::ConnectToStorage() {
    CurrentFileOperationType = atNone;
    CurrentFileOperationPath.Clear();

    if (DestinationType == dtExternalDevice) {
        LastJobResult.Log.append(TimedLine(
            TranslateText(QStringLiteral("Connecting to the external drive. Directory:")) +
            QLatin1Char(' ') + DestinationPath));
        return CheckDestinationFolder(*this);
    }

    LastJobResult.Log.append(
        TimedLine(TranslateText(QStringLiteral("Connecting to the network. Directory:")) +
                  QLatin1Char(' ') + DestinationPath));
    NetworkConnection = std::make_unique<TNetworkPathConnection>();
    if (NetworkConnection->Connect(DestinationPath, Destination_NetworkUsername,
                                   Destination_NetworkPassword))
        return CheckDestinationFolder(*this);

    const QString error = TranslateText(QStringLiteral("ERROR:"));
    QString result = error + QLatin1Char(' ') + NetworkConnection->LastError;
    LastJobResult.Log.append(TimedLine(result));
    ++LastJobResult.ErrorsCount;
    // Windows refuses a second user name for a server it already holds a connection to; the same
    // server under its address counts as another server.
    if (result.contains(QLatin1String("Multiple connections to"))) {
        LastJobResult.Log.append(
            QStringLiteral("***** ") +
            TranslateText(QStringLiteral(
                "Try to use the IP address of the remote server (instead of the hostname) in the "
                "UNC path. For example: \\\\IP_Address\\folder\\")));
        LastJobResult.Log.append(QString());
        result =
            error + QLatin1Char(' ') + TranslateText(QStringLiteral("Read the log for details."));
    }
    NetworkConnection.reset();
    return {{}, result};
}

void TJob::DisconnectFromStorage() {
    LastJobResult.Log.append(
        TimedLine(TranslateText(QStringLiteral("Disconnecting from device."))));
    if (DestinationType != dtNetwork)
        return;
    if (NetworkConnection && NetworkConnection->Connected) {
        try {
            NetworkConnection->Disconnect(false);
        } catch (const std::exception& e) {
            QString message = QString::fromLocal8Bit(e.what());
            message.remove(QStringLiteral("\r\n"));
            LastJobResult.Log.append(
                TimedLine(TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') + message));
            ++LastJobResult.ErrorsCount;
        }
    }
    NetworkConnection.reset();
}

} // namespace zembra
