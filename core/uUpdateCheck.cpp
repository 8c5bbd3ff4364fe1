/*
 * Checks a configured web folder for a newer program version and downloads its installer.
 * TUpdateService derives every address from the folder; NewAppVersionExists reads the version and
 * change-list files and decides whether to offer; DownloadInstaller fetches the checksum list
 * first and keeps the installer only when its SHA-256 matches. TUpdateCheck and TUpdateDownload
 * run these on a worker thread and return results to their own thread through queued calls, with
 * an atomic flag the worker polls to stop early.
 */
#include "core/uUpdateCheck.h"

#include "base/uFormat.h"
#include "settings/uTranslation.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace zembra {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// The lines of a served UTF-8 text, without a byte-order mark or the CR of CR LF endings.
QStringList TextLines(const QByteArray& body) {
    // Unlike TextFileLines, only LF splits lines: a lone CR stays inside a line, and just one
    // final empty line is dropped.
    QString text = QString::fromUtf8(body);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

std::optional<int> DecimalInteger(QStringView text) {
    // Nine digits at most keep the value within int: 999999999 fits, while ten digits could
    // overflow. Signs and spaces are rejected.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool IsPlainFileName(const QString& name) {
    // Leading dots and dashes are refused, and only letters, digits and ._-+~ pass, so no slash
    // can place the name outside the folder it is joined to.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')) ||
        name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             QStringView(u"._-+~").contains(c);
        if (!allowed)
            return false;
    }
    return true;
}

HttpOptions CheckOptions(const TUpdateService& service) {
    HttpOptions options;
    options.userAgent = kUpdateUserAgent;
    options.maxRedirects = 10;
    options.connectTimeoutMs = service.ConnectTimeoutMs;
    options.readTimeoutMs = service.ReadTimeoutMs;
    return options;
}

} // namespace

TUpdateService TUpdateService::InFolder(const QString& address) {
    TUpdateService service;
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address without an http or https scheme and a host leaves the service at its defaults.
    if (trimmed.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return service;
    // The trailing slash makes the fixed file names append as files inside the folder.
    service.Folder = trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
    service.VersionAddress = service.Folder + QStringLiteral("version.txt");
    service.ChangeListAddress = service.Folder + QStringLiteral("whatsnew.txt");
    service.ChecksumAddress = service.Folder + QStringLiteral("SHA256SUMS");
    // The web site keeps the scheme, host and port only.
    service.WebSite = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::RemoveUserInfo)
                          .toString() +
                      QLatin1Char('/');
    return service;
}

TUpdateService ConfiguredUpdateService() {
#if ZEMBRA_UPDATE_CHECK_ENABLED
    static const char* const kVarName = "ZEMBRA_UPDATE_URL";
    // The variable overrides the built-in address whenever it is set.
    if (qEnvironmentVariableIsSet(kVarName))
        return TUpdateService::InFolder(qEnvironmentVariable(kVarName));
    return TUpdateService::InFolder(QStringLiteral(ZEMBRA_UPDATE_URL));
#else
    return {};
#endif
}

std::optional<TServedVersions> ParseVersionText(const QString& firstLine) {
    const qsizetype slash = firstLine.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    // The first line must read as two decimal numbers around one slash: "125/110" gives latest 125
    // and minimum 110, while "125/" or "125/110 " fail.
    const auto latest = DecimalInteger(QStringView(firstLine).left(slash));
    const auto minimum = DecimalInteger(QStringView(firstLine).mid(slash + 1));
    if (!latest || !minimum)
        return std::nullopt;
    return TServedVersions{*latest, *minimum};
}

QString VersionDisplay(int version) {
    QString text = QString::number(version);
    // The last digit goes after the dot: 125 shows as 12.5.
    text.insert(text.size() - 1, QLatin1Char('.'));
    return text;
}

bool NewAppVersionExists(IHttp& http, const TUpdateService& service, TNewVersionOffer& offer,
                         const std::function<bool()>& keepGoing) {
    if (!service.Configured())
        return false;
    QString versionLine;
    QStringList changes;
    {
        // A missing keepGoing never aborts; otherwise each progress report asks it, and false
        // aborts the transfer.
        const HttpProgressCallback progress = [&keepGoing](const HttpProgress&) {
            return !keepGoing || keepGoing();
        };
        const auto session = http.open(CheckOptions(service));
        const HttpResult version = session->get(service.VersionAddress, progress);
        if (!version.ok)
            return false;
        const QStringList versionLines = TextLines(version.body);
        // Only the first line of the version file counts; an empty body gives an empty line that
        // fails the parse below.
        versionLine = versionLines.isEmpty() ? QString() : versionLines.first();
        const HttpResult changeList = session->get(service.ChangeListAddress, progress);
        if (!changeList.ok)
            return false;
        changes = TextLines(changeList.body);
        changes.removeAll(QString());
    }
    const auto served = ParseVersionText(versionLine);
    if (!served)
        return false;
    // The offer is overwritten before the comparison, so a false return below still leaves it
    // filled.
    offer = TNewVersionOffer{};
    offer.Latest = served->Latest;
    offer.Changes = changes;
    // With this program at 120: "125/121" forces an update, "125/100" offers 125, and "120/100"
    // offers nothing. A forced update is offered even when the latest is not newer.
    if (served->Minimum > kAppVersionNumber)
        offer.MustUpdate = true;
    else if (served->Latest <= kAppVersionNumber)
        return false;
    return true;
}

QString NewVersionText(const TNewVersionOffer& offer) {
    const QString pattern =
        offer.MustUpdate
            ? QStringLiteral("This version of the software is out of date. You must download "
                             "the current version %s to continue using the software.")
            : QStringLiteral("The new version %s is available");
    // The version line, a blank line, the heading, then each change, every line ending in CR LF.
    QString text = Format(Translate(pattern), {VersionDisplay(offer.Latest)}) + kLineBreak +
                   kLineBreak + Translate(QStringLiteral("What's new:")) + kLineBreak;
    for (const QString& line : offer.Changes)
        text += line + kLineBreak;
    return text;
}

TUpdateCheck::TUpdateCheck(IHttp& http, TUpdateService service, QObject* parent)
    : QObject(parent), m_http(http), m_service(std::move(service)) {}

TUpdateCheck::~TUpdateCheck() {
    // Setting the flag first makes the worker's progress callback ask to stop and keeps it from
    // queuing its answer, so the join need not wait for a whole check.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TUpdateCheck::Start() {
    // The thread is not joined after it finishes, so each object checks once and later calls do
    // nothing.
    if (m_thread.joinable())
        return;
    if (!m_service.Configured()) {
        // Even unconfigured, Finished arrives through the event loop, never from inside Start.
        QMetaObject::invokeMethod(this, &TUpdateCheck::Finished, Qt::QueuedConnection);
        return;
    }
    m_thread = std::thread([this] {
        TNewVersionOffer offer;
        const bool offered =
            NewAppVersionExists(m_http, m_service, offer, [this] { return !m_stop.load(); });
        // The flag is only set by the destructor, so nothing is queued for an object being
        // destroyed.
        if (m_stop)
            return;
        // Pending calls die with the object, so the answer never reaches a window that is gone.
        QMetaObject::invokeMethod(
            this,
            [this, offered, offer] {
                if (offered)
                    emit Offered(offer);
                emit Finished();
            },
            Qt::QueuedConnection);
    });
}

std::optional<TPublishedInstaller> ParseInstallerChecksum(const QByteArray& text) {
    // Only the first non-blank line is read; a malformed one fails the whole list rather than
    // letting a later line be tried.
    for (const QString& line : TextLines(text)) {
        if (line.trimmed().isEmpty())
            continue;
        // "<hex>  <name>" (text mode) or "<hex> *<name>" (binary mode).
        if (line.size() < 66 || line.at(64) != QLatin1Char(' ') ||
            (line.at(65) != QLatin1Char(' ') && line.at(65) != QLatin1Char('*')))
            return std::nullopt;
        // Stored lower-case and later compared as is with the digest the download reports.
        const QByteArray hex = line.left(64).toLatin1().toLower();
        for (const char c : hex)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return std::nullopt;
        const QString name = line.mid(66);
        if (!IsPlainFileName(name))
            return std::nullopt;
        return TPublishedInstaller{hex, name};
    }
    return std::nullopt;
}

std::optional<int> DownloadPercent(const HttpProgress& progress) {
    // Chunked or length-less transfers have no percent; otherwise it is capped at 100, so 512 of
    // 2048 bytes gives 25.
    if (progress.transferEncoding.toLower().contains("chunked") || progress.contentLength <= 0)
        return std::nullopt;
    return int(std::min<qint64>(100, qint64(100) * progress.received / progress.contentLength));
}

TInstallerDownload DownloadInstaller(IHttp& http, const TUpdateService& service,
                                     const QString& hostTempFolder,
                                     const HttpProgressCallback& progress) {
    TInstallerDownload download;
    const auto fail = [&download](const QString& error) {
        download.Error = error;
        return download;
    };
    if (!service.Configured())
        return fail(QStringLiteral("No address to download the update from is configured."));
    // The installer is refused over plain HTTP even though the version check may use it.
    if (!service.Folder.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return fail(QStringLiteral("The update is offered over plain HTTP. Only an update "
                                   "downloaded over HTTPS is started."));
    HttpOptions options = CheckOptions(service);
    options.httpsOnly = true;
    const auto session = http.open(options);

    // The small checksum file moves no progress bar; it can still be aborted.
    const HttpResult sums = session->get(service.ChecksumAddress, [&progress](const HttpProgress&) {
        return !progress || progress(HttpProgress{});
    });
    if (sums.aborted)
        return fail(QStringLiteral("Download is cancelled. Please download manually."));
    if (!sums.ok)
        return fail(sums.error);
    if (!sums.verified)
        return fail(QStringLiteral("The update's server could not be verified."));
    const auto published = ParseInstallerChecksum(sums.body);
    if (!published)
        return fail(QStringLiteral("The update's checksum is missing or malformed."));

    // The temporary folder must be an absolute host path; each call makes its own private folder
    // inside it with the zembra-update- prefix.
    if (!QDir::isAbsolutePath(hostTempFolder))
        return fail(QStringLiteral("The folder for temporary files is not on this computer."));
    QString error;
    const QString folder =
        CreatePrivateFolder(hostTempFolder, QStringLiteral("zembra-update-"), &error);
    if (folder.isEmpty())
        return fail(error);
    const QString path = folder + QLatin1Char('/') + published->Name;
    const auto removeFolder = [&folder] { QDir(folder).removeRecursively(); };
    const HttpResult got =
        session->download(service.InstallerAddress(published->Name), path, progress);
    // A failed, unverified or mismatching download removes the private folder with whatever was
    // written; a good one is left for the caller.
    if (!got.ok || !got.verified || got.sha256 != published->Sha256)
        removeFolder();
    if (got.aborted)
        return fail(QStringLiteral("Download is cancelled. Please download manually."));
    if (!got.ok)
        return fail(got.error);
    if (!got.verified)
        return fail(QStringLiteral("The update's server could not be verified."));
    if (got.sha256 != published->Sha256)
        return fail(QStringLiteral("The downloaded file does not match its published SHA-256 "
                                   "checksum."));
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("Cannot find downloaded file."));
    download.Ok = true;
    download.HostPath = path;
    return download;
}

TUpdateDownload::TUpdateDownload(IHttp& http, TUpdateService service, QString hostTempFolder,
                                 QObject* parent)
    : QObject(parent), m_http(http), m_service(std::move(service)),
      m_tempFolder(std::move(hostTempFolder)) {}

TUpdateDownload::~TUpdateDownload() {
    m_abort = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TUpdateDownload::Start() {
    // A running download is not restarted; a finished one's thread is joined before the next
    // starts.
    if (m_running)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_abort = false;
    m_lastPercent = -1;
    m_thread = std::thread([this] {
        const HttpProgressCallback progress = [this](const HttpProgress& p) {
            if (m_abort)
                return false;
            const auto percent = DownloadPercent(p);
            // exchange stores the new percent and returns the old one, so Progress is queued only
            // when the percent changes; the reset to -1 makes the first percent of each run count
            // as a change.
            if (percent && m_lastPercent.exchange(*percent) != *percent)
                QMetaObject::invokeMethod(
                    this, [this, value = *percent] { emit Progress(value); }, Qt::QueuedConnection);
            return true;
        };
        const TInstallerDownload result =
            DownloadInstaller(m_http, m_service, m_tempFolder, progress);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // m_running is cleared on the object's thread just before Done, so a Start called
                // from a Done handler begins a new download.
                m_running = false;
                emit Done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace zembra
