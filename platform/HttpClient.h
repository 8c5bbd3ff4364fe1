#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace zembra {

// How the requests of one session behave.
struct HttpOptions {
    QByteArray userAgent;
    int maxRedirects = 10;
    int connectTimeoutMs = 10000;
    // A request that receives nothing for this long ends with an error.
    int readTimeoutMs = 10000;
    // Every address, redirects included, must be HTTPS; plain HTTP is refused.
    bool httpsOnly = false;
};

// A transfer as it goes: what arrived so far and what the answer announced.
struct HttpProgress {
    qint64 received = 0;
    qint64 contentLength = -1; // -1: the answer named none
    QByteArray transferEncoding;
};

// Called as data arrives and at least about once a second while waiting; false stops the
// transfer.
using HttpProgressCallback = std::function<bool(const HttpProgress&)>;

struct HttpResult {
    bool ok = false;
    // The progress callback stopped the transfer.
    bool aborted = false;
    // The answer came over HTTPS with its certificate verified.
    bool verified = false;
    // Why the request failed, as the library words it.
    QString error;
    // get(): the answer's body.
    QByteArray body;
    // download(): the SHA-256 of what was written, in lower-case hex.
    QByteArray sha256;
};

// Requests made one after another on one connection where the server allows it.
class IHttpSession {
public:
    virtual ~IHttpSession() = default;
    // The answer into memory. A status of 400 or above is a failure.
    virtual HttpResult get(const QString& url, const HttpProgressCallback& progress = {}) = 0;
    // The answer into a new file at `hostPath`, created only for this (an existing file or
    // link there fails the request); a failed transfer removes what it wrote.
    virtual HttpResult download(const QString& url, const QString& hostPath,
                                const HttpProgressCallback& progress) = 0;
};

class IHttp {
public:
    virtual ~IHttp() = default;
    virtual std::unique_ptr<IHttpSession> open(const HttpOptions& options) = 0;
};

// HTTP through libcurl. Certificates are always verified: against the system's trust store, or
// against `caFile` alone when one is given (the tests' own server).
class CurlHttp final : public IHttp {
public:
    explicit CurlHttp(QString caFile = {});
    std::unique_ptr<IHttpSession> open(const HttpOptions& options) override;

private:
    QString m_caFile;
};

// A new folder inside `hostParent` that only this user can enter (mode 0700, a fresh name
// nobody else could have prepared). Empty with the reason in `error` on failure.
QString CreatePrivateFolder(const QString& hostParent, const QString& prefix, QString* error);

} // namespace zembra
