#pragma once

#include "base/uBinaryStream.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace zembra {

// The key of the settings files' scrambling: multiplier, increment, initial running key.
struct TScrambleKey {
    uint16_t M;
    uint16_t A;
    uint16_t K0;
};

inline constexpr TScrambleKey kScrambleKey{101, 19999, 9036};

// The keyed byte stream cipher. False, with nothing written, when the lengths differ.
bool Encrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key = kScrambleKey);
bool Decrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key = kScrambleKey);

// Replaces every byte b by 255 - b.
void InvertBytes(QByteArray& stream);

// Plain bytes to the bytes a settings file holds (`stored` may be `plain`), from the running key
// `k` (the key's K0 at the start of a file); gives the running key after them, to go on with
// the next piece.
uint16_t ScrambleStored(const uint8_t* plain, uint8_t* stored, qsizetype n, uint16_t k,
                        const TScrambleKey& key = kScrambleKey);
// Stored bytes back to plain, in place, the same way. `warmUp`: how many stored bytes a lane of
// a large content runs over to find its key (any value gives the same bytes; only the speed
// differs).
inline constexpr qsizetype kUnscrambleWarmUp = 8192;
uint16_t UnscrambleStored(uint8_t* bytes, qsizetype n, uint16_t k,
                          const TScrambleKey& key = kScrambleKey,
                          qsizetype warmUp = kUnscrambleWarmUp);

// Plain content to the bytes a settings file holds, and back.
QByteArray Scramble(QByteArray plain);
QByteArray Unscramble(QByteArray stored);
// The same on the caller's buffer, without a copy.
void ScrambleInPlace(QByteArray& content, const TScrambleKey& key = kScrambleKey);
void UnscrambleInPlace(QByteArray& content, const TScrambleKey& key = kScrambleKey);

// The check a settings file carries after its scrambled content: appended after scrambling,
// and taken off before unscrambling (false when it does not match, or when bytes were added
// after it; a file without one passes as it is).
void AppendContentCheck(QByteArray& stored);
bool TakeContentCheck(QByteArray& stored);

// What a stored file's check says of it.
enum class TContentCheck : uint8_t {
    Missing,    // none: written by another version, read as it is
    Matches,    // at the end, and the content matches it
    Mismatch,   // at the end, and the content does not match it: damaged
    BytesAfter, // a matching check followed by more bytes: damaged
};
struct TContentCheckFound {
    TContentCheck State = TContentCheck::Missing;
    qsizetype ContentSize = 0; // the stored bytes before the check (all of them when Missing)
};
TContentCheckFound FindContentCheck(QByteArrayView stored);

// Reads a whole scrambled file (a Windows path) and gives its plain content. The error tells
// "cannot be opened" (the file's "Code: 2") from a failure once it was open.
struct TScrambledRead {
    bool Opened = false;
    bool Ok = false;
    QByteArray Plain;
    SystemError Error;
    TContentCheck Check = TContentCheck::Missing; // what the file's check said
};
TScrambledRead ReadScrambledFile(const QString& path);
// The same on the bytes of a file already read. A damaged file (Error and Check say how) still
// gives its content unscrambled in `Plain`, Ok false: with bytes added after its check that
// content matched the check; after a mismatch only its header may be told from it.
TScrambledRead ReadScrambledContent(QByteArray stored);
// The same read in pieces: `parse` reads the plain content from `in` as it comes, and the check
// is taken over the whole file on the way (the parse's results are to be dropped unless the read
// ends Ok). A TReadError of `parse` passes on, unless the file turns out damaged. `Plain` stays
// empty.
TScrambledRead ReadScrambledFile(const QString& path,
                                 const std::function<void(TBinaryReader& in)>& parse);

// The hash of a file's check, fed in pieces that may end at any byte.
class TContentHash {
public:
    explicit TContentHash(qsizetype size);
    void Add(const uint8_t* bytes, qsizetype size);
    uint64_t Value() const;

private:
    uint64_t m_hash;
    uint8_t m_carry[8] = {};
    int m_carried = 0;
};

// Scrambling piece by piece, with the check at the end: the same bytes as ScrambleInPlace and
// AppendContentCheck give over the whole content, for a content whose size is known first.
class TScrambleStream {
public:
    explicit TScrambleStream(qsizetype plainSize);
    // Scrambles a piece of the plain content, appending the stored bytes to `out`.
    void Scramble(QByteArrayView plain, QByteArray& out);
    // The bytes scrambled so far.
    qsizetype Passed() const { return m_passed; }
    // The check that follows the content.
    QByteArray Check() const;

private:
    uint16_t m_k;
    TContentHash m_hash;
    qsizetype m_passed = 0;
};

// Scrambles `plain` with its check and writes it as the file `path`. The content goes to a new file
// beside the old one that replaces it only once it is complete and flushed, so a crash or a full
// disk half way leaves the previous file as it was.
SystemError WriteScrambledFile(const QString& path, QByteArray plain);
// The same for a content that `build` writes (called twice: once to learn the size), handed to
// the file as it comes instead of held whole: a catalogue of many files is tens of megabytes.
SystemError WriteScrambledFile(const QString& path,
                               const std::function<void(TBinaryWriter& out)>& build);

} // namespace zembra
