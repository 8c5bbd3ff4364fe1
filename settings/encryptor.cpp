#include "settings/encryptor.h"

#include "platform/Platform.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

namespace zembra {

namespace {

constexpr qsizetype kChunk = 1048576;

uint8_t highByte(uint16_t k) {
    return uint8_t(k >> 8);
}

uint16_t nextKey(uint8_t plain, uint16_t k, const TScrambleKey& key) {
    const uint8_t sum = uint8_t(plain + uint8_t(k & 0xFF));
    return uint16_t(uint16_t(sum) * key.M + key.A);
}

} // namespace

bool Encrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key) {
    if (sourceLength != destinationLength || sourceLength < 0)
        return false;
    uint16_t k = key.K0;
    for (qsizetype i = 0; i < sourceLength; ++i) {
        const uint8_t plain = source[i];
        destination[i] = plain ^ highByte(k);
        k = nextKey(plain, k, key);
    }
    return true;
}

bool Decrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key) {
    if (sourceLength != destinationLength || sourceLength < 0)
        return false;
    uint16_t k = key.K0;
    for (qsizetype i = 0; i < sourceLength; ++i) {
        const uint8_t plain = source[i] ^ highByte(k);
        destination[i] = plain;
        k = nextKey(plain, k, key);
    }
    return true;
}

void InvertBytes(QByteArray& stream) {
    for (char& c : stream)
        c = char(~uint8_t(c));
}

QByteArray Scramble(const QByteArray& plain) {
    QByteArray out(plain.size(), Qt::Uninitialized);
    Encrypt(reinterpret_cast<const uint8_t*>(plain.constData()), plain.size(),
            reinterpret_cast<uint8_t*>(out.data()), out.size());
    InvertBytes(out);
    return out;
}

QByteArray Unscramble(const QByteArray& stored) {
    QByteArray inverted = stored;
    InvertBytes(inverted);
    QByteArray out(inverted.size(), Qt::Uninitialized);
    Decrypt(reinterpret_cast<const uint8_t*>(inverted.constData()), inverted.size(),
            reinterpret_cast<uint8_t*>(out.data()), out.size());
    return out;
}

TScrambledRead ReadScrambledFile(const QString& path) {
    TScrambledRead result;
    const QString host = Platform::current().toHost(path);
    if (host.isEmpty()) {
        result.Error = systemError(WinError::PathNotFound);
        return result;
    }
    QFile file(host);
    if (!file.open(QIODevice::ReadOnly)) {
        result.Error = systemErrorFromErrno(errno);
        return result;
    }
    result.Opened = true;
    QByteArray stored;
    for (;;) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        stored += chunk;
    }
    if (file.error() != QFileDevice::NoError) {
        result.Error = {WinError::ReadFault, file.errorString()};
        return result;
    }
    result.Plain = Unscramble(stored);
    result.Ok = true;
    return result;
}

SystemError WriteScrambledFile(const QString& path, const QByteArray& plain) {
    const QString host = Platform::current().toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    const QByteArray stored = Scramble(plain);
    QSaveFile file(host);
    if (!file.open(QIODevice::WriteOnly))
        return systemErrorFromErrno(errno);
    for (qsizetype at = 0; at < stored.size(); at += kChunk) {
        const qsizetype n = std::min(kChunk, stored.size() - at);
        if (file.write(stored.constData() + at, n) != n) {
            const SystemError error{WinError::WriteFault, file.errorString()};
            file.cancelWriting();
            return error;
        }
    }
    if (!file.commit())
        return {WinError::WriteFault, file.errorString()};
    return {};
}

} // namespace zembra
