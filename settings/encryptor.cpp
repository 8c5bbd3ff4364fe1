#include "settings/encryptor.h"

#include "platform/Platform.h"

namespace zembra {

namespace {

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
    QByteArray stored;
    result.Error = Platform::current().fileSystem->readWholeFile(path, stored, &result.Opened);
    if (result.Error.failed())
        return result;
    result.Plain = Unscramble(stored);
    result.Ok = true;
    return result;
}

SystemError WriteScrambledFile(const QString& path, const QByteArray& plain) {
    return Platform::current().fileSystem->replaceFileContent(path, Scramble(plain));
}

} // namespace zembra
