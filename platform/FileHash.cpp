/*
 * Computes the 128-bit XXH3 content hash: a one-shot hash of a byte string, an incremental hasher
 * whose library state sits behind a pointer so the header needs no xxhash include, and the
 * 32-digit hex text form with its parse.
 */
#include "platform/FileHash.h"

#include <xxhash.h>

namespace zembra {

struct FileHasher::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

// Each half is padded with leading zeros to 16 digits, so high 0x1a becomes "000000000000001a"
// ahead of the low half's 16 digits.
QString FileHash::hex() const {
    return QStringLiteral("%1%2")
        .arg(QString::number(high, 16), 16, QLatin1Char('0'))
        .arg(QString::number(low, 16), 16, QLatin1Char('0'));
}

bool FileHash::fromHex(QStringView text, FileHash& hash) {
    if (text.size() != 32)
        return false;
    // Only lower-case digits pass here, so "A" is refused even though toULongLong would accept it.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    bool ok = false;
    hash.high = text.left(16).toULongLong(&ok, 16);
    if (!ok)
        return false;
    hash.low = text.mid(16).toULongLong(&ok, 16);
    return ok;
}

FileHash fileHashOf(QByteArrayView bytes) {
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), size_t(bytes.size()));
    return {h.high64, h.low64};
}

FileHasher::FileHasher() : m_state(std::make_unique<State>()) {
    // Reset at construction, so a digest taken before start is the empty input's hash while fed()
    // stays false.
    XXH3_128bits_reset(m_state->xxh);
}

FileHasher::~FileHasher() = default;

void FileHasher::start() {
    XXH3_128bits_reset(m_state->xxh);
    m_fed = true;
    m_length = 0;
}

void FileHasher::add(const void* data, std::size_t size) {
    XXH3_128bits_update(m_state->xxh, data, size);
    m_length += qint64(size);
}

FileHash FileHasher::digest() const {
    const XXH128_hash_t h = XXH3_128bits_digest(m_state->xxh);
    return {h.high64, h.low64};
}

} // namespace zembra
