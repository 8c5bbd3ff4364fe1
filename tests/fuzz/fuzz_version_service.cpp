// The version service's answers on any content: the version text and the change list (the
// input split at its first zero byte) through the whole check, and the published checksum.
#include "core/uUpdateCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

// Answers the version address with the first part and everything else with the second.
class ServedBytes final : public zembra::IHttp, public zembra::IHttpSession {
public:
    ServedBytes(QByteArray version, QByteArray changes)
        : m_version(std::move(version)), m_changes(std::move(changes)) {}
    std::unique_ptr<zembra::IHttpSession> open(const zembra::HttpOptions&) override {
        return std::make_unique<Forward>(*this);
    }
    zembra::HttpResult get(const QString& url, const zembra::HttpProgressCallback&) override {
        zembra::HttpResult result;
        result.ok = true;
        result.body = url.endsWith(QLatin1String("version.txt")) ? m_version : m_changes;
        return result;
    }
    zembra::HttpResult download(const QString&, const QString&,
                                const zembra::HttpProgressCallback&) override {
        return {};
    }

private:
    class Forward final : public zembra::IHttpSession {
    public:
        explicit Forward(ServedBytes& to) : m_to(to) {}
        zembra::HttpResult get(const QString& url,
                               const zembra::HttpProgressCallback& progress) override {
            return m_to.get(url, progress);
        }
        zembra::HttpResult download(const QString& url, const QString& path,
                                    const zembra::HttpProgressCallback& progress) override {
            return m_to.download(url, path, progress);
        }

    private:
        ServedBytes& m_to;
    };

    QByteArray m_version;
    QByteArray m_changes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    ServedBytes served(split < 0 ? bytes : bytes.left(split),
                       split < 0 ? QByteArray() : bytes.mid(split + 1));
    zembra::TNewVersionOffer offer;
    if (zembra::NewAppVersionExists(
            served, zembra::TUpdateService::InFolder(QStringLiteral("https://example.org/")),
            offer))
        zembra::NewVersionText(offer);
    zembra::ParseInstallerChecksum(bytes);
    return 0;
}
