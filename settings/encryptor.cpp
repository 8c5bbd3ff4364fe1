/*
 * Implements a byte stream cipher: each byte is XORed with the high byte of a 16-bit running key,
 * and the key then advances by a multiply-add on the plain byte plus the key's low byte. A
 * settings file's stored form is this output with every bit inverted. Encrypt and Decrypt copy
 * between buffers, the in-place pair does cipher and inversion in one pass, and Scramble,
 * Unscramble and the file functions build on that pair.
 */
#include "settings/encryptor.h"

#include "platform/Platform.h"

namespace zembra {

namespace {

uint8_t highByte(uint16_t k) {
    return uint8_t(k >> 8);
}

// The high byte of `k` is dropped, so the next key depends only on (plain + low byte) mod 256; for
// example plain 0x10 with low byte 0xF5 gives sum 0x05, so the next key is 5 * M + A mod 65536.
uint16_t nextKey(uint8_t plain, uint16_t k, const TScrambleKey& key) {
    const uint8_t sum = uint8_t(plain + uint8_t(k & 0xFF));
    return uint16_t(uint16_t(sum) * key.M + key.A);
}

} // namespace

bool Encrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key) {
    // Mismatched or negative lengths return before anything is written; a length of zero succeeds
    // and writes nothing.
    if (sourceLength != destinationLength || sourceLength < 0)
        return false;
    uint16_t k = key.K0;
    for (qsizetype i = 0; i < sourceLength; ++i) {
        const uint8_t plain = source[i];
        destination[i] = plain ^ highByte(k);
        // The key advances from the plain byte, never the output, which is why Decrypt must
        // recover each plain byte before advancing.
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
    // For an unsigned byte, ~b equals 255 - b.
    for (char& c : stream)
        c = char(~uint8_t(c));
}

void ScrambleInPlace(QByteArray& content, const TScrambleKey& key) {
    // Encrypt and invert in one pass over the buffer: a catalogue of many files is tens of
    // megabytes, and a second copy of it would be most of a run's peak memory.
    auto* bytes = reinterpret_cast<uint8_t*>(content.data());
    uint16_t k = key.K0;
    for (qsizetype i = 0, n = content.size(); i < n; ++i) {
        const uint8_t plain = bytes[i];
        // Gives the same bytes as Encrypt followed by InvertBytes.
        bytes[i] = uint8_t(~(plain ^ highByte(k)));
        k = nextKey(plain, k, key);
    }
}

void UnscrambleInPlace(QByteArray& content, const TScrambleKey& key) {
    auto* bytes = reinterpret_cast<uint8_t*>(content.data());
    uint16_t k = key.K0;
    for (qsizetype i = 0, n = content.size(); i < n; ++i) {
        // The inversion is undone before the XOR, the reverse of the order used when scrambling.
        const uint8_t plain = uint8_t(~bytes[i]) ^ highByte(k);
        bytes[i] = plain;
        k = nextKey(plain, k, key);
    }
}

// Takes the array by value, so the caller's array is left as it was unless it was moved in.
QByteArray Scramble(QByteArray plain) {
    ScrambleInPlace(plain);
    return plain;
}

QByteArray Unscramble(QByteArray stored) {
    UnscrambleInPlace(stored);
    return stored;
}

TScrambledRead ReadScrambledFile(const QString& path) {
    TScrambledRead result;
    QByteArray stored;
    // On failure Plain stays empty and Ok stays false, while Opened tells whether the open itself
    // succeeded.
    result.Error = Platform::current().fileSystem->readWholeFile(path, stored, &result.Opened);
    if (result.Error.failed())
        return result;
    UnscrambleInPlace(stored);
    result.Plain = std::move(stored);
    result.Ok = true;
    return result;
}

SystemError WriteScrambledFile(const QString& path, QByteArray plain) {
    ScrambleInPlace(plain);
    return Platform::current().fileSystem->replaceFileContent(path, plain);
}

} // namespace zembra
