/*
 * Makes HTTP requests through libcurl, with one easy handle per session that every request of that
 * session reuses. Each get or download builds a Transfer on its stack and hands it to perform,
 * which points the header, write and progress callbacks at it, runs the request and turns the
 * outcome into an HttpResult. get keeps the body in memory up to a cap. download writes into a
 * newly created file while hashing it with SHA-256, and removes the file when anything fails.
 * CreatePrivateFolder makes a fresh mode-0700 folder with mkdtemp.
 */
#include "platform/HttpClient.h"

#include <QCryptographicHash>
#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zembra {

namespace {

// An answer read into memory is a short text; a server that sends more is not trusted with
// the program's memory.
constexpr qsizetype kMaxBodyInMemory = 1024 * 1024;

// curl_global_init runs once per process, even when sessions open on several threads at once; each
// CurlSession calls this before curl_easy_init.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What one request collects while it runs.
struct Transfer {
    HttpProgress progress;
    // May point to an empty std::function (the default argument of get), which onProgress checks
    // before calling it.
    const HttpProgressCallback* callback = nullptr;
    // Set only by get; null for a download.
    QByteArray* body = nullptr;
    // Set only by download; -1 means there is no file to write.
    int fd = -1;
    QCryptographicHash* hash = nullptr;
    bool aborted = false;
    // Checked first in perform, because libcurl reports a refused chunk only as a generic write
    // error.
    bool tooLong = false;
    // errno of the failed write, or ENOSPC when write stored nothing without an error.
    int writeError = 0;
};

// Called once for each header line, the status line included; returning fewer than n bytes would
// make libcurl abort the request.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // Each answer of a redirect chain starts afresh; only the last one's body arrives.
        t->progress = HttpProgress{};
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            // "Content-Length: 1234" gives 1234; a negative or non-numeric value gives -1, as if
            // none were named.
            const qint64 length = value.toLongLong(&ok);
            t->progress.contentLength = ok && length >= 0 ? length : -1;
        } else if (name == "transfer-encoding") {
            t->progress.transferEncoding = value;
        }
    }
    return n;
}

// Feeds each chunk to whichever sinks the Transfer has: the memory body, the file and the hash.
// Returning 0 makes libcurl stop with a write error.
size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->progress.received += qint64(n);
    if (t->body) {
        // With 1,048,000 bytes held, a 1,000-byte chunk would pass 1,048,576, so the whole chunk
        // is refused and none of it is appended.
        if (t->body->size() + qsizetype(n) > kMaxBodyInMemory) {
            t->tooLong = true;
            return 0;
        }
        t->body->append(data, qsizetype(n));
    }
    if (t->fd >= 0) {
        size_t written = 0;
        // write may store only part of a chunk, so it loops until all n bytes are out; EINTR
        // retries the same write.
        while (written < n) {
            const ssize_t w = ::write(t->fd, data + written, n - written);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                t->writeError = w < 0 ? errno : ENOSPC;
                return 0;
            }
            written += size_t(w);
        }
    }
    if (t->hash)
        t->hash->addData(QByteArrayView(data, qsizetype(n)));
    return n;
}

// A nonzero return aborts the transfer. libcurl's own byte counts are ignored; the callback sees
// the counts the header and data callbacks keep.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->callback && *t->callback && !(*t->callback)(t->progress)) {
        t->aborted = true;
        return 1;
    }
    return 0;
}

class CurlSession final : public IHttpSession {
public:
    CurlSession(const HttpOptions& options, const QString& caFile)
        : m_userAgent(options.userAgent), m_caFile(QFile::encodeName(caFile)) {
        initialiseCurlOnce();
        m_curl = curl_easy_init();
        if (!m_curl)
            return;
        // The first address and every redirect target are held to the same protocols, so with
        // httpsOnly a redirect to plain HTTP fails.
        const char* protocols = options.httpsOnly ? "https" : "http,https";
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, m_userAgent.constData());
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, long(options.maxRedirects));
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
        // No byte for the read time-out ends the request (the library counts whole seconds).
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // readTimeoutMs 10000 gives 10 seconds, 1500 rounds up to 2, and 0 or less still gives 1.
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME,
                         long(std::max(1, (options.readTimeoutMs + 999) / 1000)));
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // A given CA file is the only trust anchor; clearing CAPATH keeps the default certificate
        // folder out.
        if (!m_caFile.isEmpty()) {
            curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.constData());
            curl_easy_setopt(m_curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }
        // Worker threads: no signals for time-outs.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        // A status of 400 or above makes curl_easy_perform fail, so get returns no body for such
        // answers.
        curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errors);
        // Progress callbacks are off unless this is 0.
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &onData);
    }
    ~CurlSession() override {
        if (m_curl)
            curl_easy_cleanup(m_curl);
    }
    // Copies would clean up one handle twice, and the handle holds a pointer to this object's
    // m_errors.
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    HttpResult get(const QString& url, const HttpProgressCallback& progress) override {
        HttpResult result;
        Transfer t;
        t.body = &result.body;
        t.callback = &progress;
        perform(url, t, result);
        if (!result.ok)
            result.body.clear();
        return result;
    }

    HttpResult download(const QString& url, const QString& hostPath,
                        const HttpProgressCallback& progress) override {
        HttpResult result;
        const QByteArray path = QFile::encodeName(hostPath);
        // O_EXCL with O_NOFOLLOW makes open fail on any existing file or link, so nothing already
        // there is written through.
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            result.error = systemErrorText(errno);
            return result;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        Transfer t;
        t.fd = fd;
        t.hash = &hash;
        t.callback = &progress;
        perform(url, t, result);
        // A close failure counts only after a good transfer, so it never replaces an earlier
        // reason.
        if (::close(fd) != 0 && result.ok) {
            result.ok = false;
            result.error = systemErrorText(errno);
        }
        if (result.ok)
            result.sha256 = hash.result().toHex();
        else
            ::unlink(path.constData());
        return result;
    }

private:
    // Points the callbacks' data at t for this request only; t lives on the caller's stack for the
    // whole call.
    void perform(const QString& url, Transfer& t, HttpResult& result) {
        if (!m_curl) {
            result.error = QStringLiteral("The HTTP library could not be started.");
            return;
        }
        // Emptied so that a message left by an earlier request is not reported for this one.
        m_errors[0] = '\0';
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, &t);
        const CURLcode code = curl_easy_perform(m_curl);
        result.aborted = t.aborted;
        result.ok = code == CURLE_OK;
        if (!result.ok) {
            if (t.tooLong)
                result.error = QStringLiteral("The answer is longer than expected.");
            else if (t.writeError != 0)
                result.error = systemErrorText(t.writeError);
            else if (m_errors[0] != '\0')
                result.error = QString::fromUtf8(m_errors);
            else
                result.error = QString::fromUtf8(curl_easy_strerror(code));
            return;
        }
        // Verified only when the final address after redirects is https and the certificate check
        // returned 0.
        char* effective = nullptr;
        long verifyResult = -1;
        curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &effective);
        curl_easy_getinfo(m_curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        result.verified =
            effective && std::strncmp(effective, "https://", 8) == 0 && verifyResult == 0;
    }

    // Null when curl_easy_init failed; perform then reports an error without sending anything.
    CURL* m_curl = nullptr;
    QByteArray m_userAgent;
    QByteArray m_caFile;
    char m_errors[CURL_ERROR_SIZE] = {};
};

} // namespace

CurlHttp::CurlHttp(QString caFile) : m_caFile(std::move(caFile)) {}

// Each call makes a new session with its own handle; sessions share only the CA file path.
std::unique_ptr<IHttpSession> CurlHttp::open(const HttpOptions& options) {
    return std::make_unique<CurlSession>(options, m_caFile);
}

// mkdtemp replaces the six X's in place, so "/tmp" with prefix "zb-" becomes "/tmp/zb-" plus six
// random characters, and that pattern is the returned path.
QString CreatePrivateFolder(const QString& hostParent, const QString& prefix, QString* error) {
    QByteArray pattern = QFile::encodeName(hostParent + QLatin1Char('/') + prefix) + "XXXXXX";
    // mkdtemp makes a name that did not exist, with mode 0700.
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = systemErrorText(errno);
        return {};
    }
    return QFile::decodeName(pattern);
}

} // namespace zembra
