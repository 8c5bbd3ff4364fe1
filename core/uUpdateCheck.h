#pragma once

#include "platform/HttpClient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <thread>

namespace zembra {

// The program's own version number (2.5), in the scale the version service uses.
inline constexpr int kAppVersionNumber = 25;

// Every request of the update check says this.
inline const QByteArray kUpdateUserAgent = QByteArrayLiteral("Mozilla/4.0 (compatible; MyApp)");

// Where the version service lies. One folder address holds everything: "version.txt" (latest
// "/" minimum), "whatsnew.txt" (the change list) and "SHA256SUMS" (the installer's checksum and
// name, as sha256sum writes them); the installer lies beside them, and the web site is the
// folder's server.
struct TUpdateService {
    QString VersionAddress;
    QString ChangeListAddress;
    QString ChecksumAddress;
    QString WebSite;
    QString Folder;
    int ConnectTimeoutMs = 10000;
    int ReadTimeoutMs = 10000;

    // Nothing configured: no request is ever made.
    bool Configured() const { return !Folder.isEmpty(); }
    QString InstallerAddress(const QString& name) const { return Folder + name; }
    // The service in a folder address; not configured for an empty text or one that is not an
    // http or https address with a server.
    static TUpdateService InFolder(const QString& address);
};

// The service this build asks: the environment variable ZEMBRA_UPDATE_URL when it is set (empty
// turns the check off), else the address the build was configured with. A build with the check
// turned off never asks.
TUpdateService ConfiguredUpdateService();

// The served version text's first line: latest "/" minimum, each a decimal integer.
struct TServedVersions {
    int Latest = 0;
    int Minimum = 0;
};
std::optional<TServedVersions> ParseVersionText(const QString& firstLine);
// 26 -> "2.6", 105 -> "10.5".
QString VersionDisplay(int version);

// What the new-version window offers.
struct TNewVersionOffer {
    bool MustUpdate = false;
    int Latest = 0;
    QStringList Changes; // without empty lines
};

// Asks the service. True when there is something to offer (`offer` filled in); false when the
// version is current, nothing is configured, or anything failed. Blocks: run it off the main
// thread. `keepGoing` returning false stops a request under way.
bool NewAppVersionExists(IHttp& http, const TUpdateService& service, TNewVersionOffer& offer,
                         const std::function<bool()>& keepGoing = {});

// The window's text for an offer, translated (main thread).
QString NewVersionText(const TNewVersionOffer& offer);

// The check at start-up, on a thread of its own so that start-up never waits on the network.
// `Offered` comes on the thread that owns the object, only when there is something to offer;
// `Finished` comes after every check. Destroying the object stops a request under way.
class TUpdateCheck : public QObject {
    Q_OBJECT

public:
    TUpdateCheck(IHttp& http, TUpdateService service, QObject* parent = nullptr);
    ~TUpdateCheck() override;
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // Starts the check; does nothing when nothing is configured (then `Finished` comes at once
    // on the next pass of the event loop).
    void Start();

signals:
    void Offered(const zembra::TNewVersionOffer& offer);
    void Finished();

private:
    IHttp& m_http;
    TUpdateService m_service;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// The installer's checksum as the service publishes it: the first line of SHA256SUMS.
struct TPublishedInstaller {
    QByteArray Sha256; // lower-case hex
    QString Name;
};
// Nothing when the text holds no line "<64 hex digits> <blank or *><name>" whose name is a
// plain file name (letters, digits, ".", "_", "-", "+", "~"; no leading dot or hyphen).
std::optional<TPublishedInstaller> ParseInstallerChecksum(const QByteArray& text);

// Where the progress bar stands: nothing for an answer sent in chunks or without a length.
std::optional<int> DownloadPercent(const HttpProgress& progress);

struct TInstallerDownload {
    bool Ok = false;
    QString Error;    // an English text (translated where it is shown) or the library's
    QString HostPath; // the verified installer
};

// Fetches the installer over HTTPS into a new private folder inside `hostTempFolder` and checks
// it against its published SHA-256. Anything else (plain HTTP, a certificate that does not
// verify, a checksum that is missing or differs, `progress` returning false) is a failure and
// leaves no file behind. Blocks: run it off the main thread.
TInstallerDownload DownloadInstaller(IHttp& http, const TUpdateService& service,
                                     const QString& hostTempFolder,
                                     const HttpProgressCallback& progress);

// The download behind the window's progress bar, on a thread of its own. `Progress` and `Done`
// come on the thread that owns the object. Destroying it aborts and waits.
class TUpdateDownload : public QObject {
    Q_OBJECT

public:
    TUpdateDownload(IHttp& http, TUpdateService service, QString hostTempFolder,
                    QObject* parent = nullptr);
    ~TUpdateDownload() override;
    TUpdateDownload(const TUpdateDownload&) = delete;
    TUpdateDownload& operator=(const TUpdateDownload&) = delete;

    void Start();
    // The download fails at the next progress report with the cancellation text.
    void Abort() { m_abort = true; }
    bool Running() const { return m_running; }

signals:
    void Progress(int percent);
    void Done(const zembra::TInstallerDownload& result);

private:
    IHttp& m_http;
    TUpdateService m_service;
    QString m_tempFolder;
    std::thread m_thread;
    std::atomic<bool> m_abort{false};
    std::atomic<int> m_lastPercent{-1};
    bool m_running = false;
};

} // namespace zembra

Q_DECLARE_METATYPE(zembra::TNewVersionOffer)
Q_DECLARE_METATYPE(zembra::TInstallerDownload)
