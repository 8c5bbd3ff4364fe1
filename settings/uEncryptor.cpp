#include "settings/uEncryptor.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>

namespace zembra {

namespace {

uint8_t HighByte(uint16_t k) {
    return uint8_t(k >> 8);
}

uint16_t NextKey(uint8_t plain, uint16_t k, const TScrambleKey& key) {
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
        destination[i] = plain ^ HighByte(k);
        k = NextKey(plain, k, key);
    }
    return true;
}

bool Decrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key) {
    if (sourceLength != destinationLength || sourceLength < 0)
        return false;
    uint16_t k = key.K0;
    for (qsizetype i = 0; i < sourceLength; ++i) {
        const uint8_t plain = source[i] ^ HighByte(k);
        destination[i] = plain;
        k = NextKey(plain, k, key);
    }
    return true;
}

void InvertBytes(QByteArray& stream) {
    for (char& c : stream)
        c = char(~uint8_t(c));
}

namespace {

// The stored form is the cipher inverted. Large contents run in lanes: equal slices of the
// buffer walked side by side, so the processor works on several key chains at once instead
// of waiting on one. Below this size the single chain is as fast.
constexpr int kLanes = 8;
constexpr qsizetype kLaneMinimum = qsizetype(256) << 10;

uint16_t ScrambleChain(const uint8_t* plain, uint8_t* stored, qsizetype n, uint16_t k,
                       const TScrambleKey key) {
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t p = plain[i];
        stored[i] = uint8_t(~(p ^ HighByte(k)));
        k = NextKey(p, k, key);
    }
    return k;
}

uint16_t UnscrambleChain(uint8_t* bytes, qsizetype n, uint16_t k, const TScrambleKey key) {
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t p = uint8_t(~bytes[i]) ^ HighByte(k);
        bytes[i] = p;
        k = NextKey(p, k, key);
    }
    return k;
}

// The low byte of the key after the plain bytes `p`, from the low byte `low`. It follows
// low' = m * (p + low) + a (mod 256), an affine step, so the whole run folds into sums: for an
// odd multiplier m^64 = 1 (mod 256), and the bytes only count by their position mod 64.
uint8_t LowKeyAfter(const uint8_t* p, qsizetype n, uint8_t low, const TScrambleKey& key) {
    const auto m = uint8_t(key.M);
    const auto a = uint8_t(key.A);
    if ((m & 1) == 0) {
        for (qsizetype i = 0; i < n; ++i)
            low = uint8_t(m * uint8_t(p[i] + low) + a);
        return low;
    }
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    Bytes16 columns[4] = {};
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64) {
        for (int t = 0; t < 4; ++t) {
            Bytes16 v;
            std::memcpy(&v, p + i + 16 * t, 16);
            columns[t] += v;
        }
    }
    uint8_t column[64];
    std::memcpy(column, columns, 64);
    for (int t = 0; i < n; ++i, ++t)
        column[t] = uint8_t(column[t] + p[i]);
    uint8_t power[64];
    power[0] = 1;
    for (int t = 1; t < 64; ++t)
        power[t] = uint8_t(power[t - 1] * m);
    // low_n = m^n low + sum_j m^(n-j) p_j + a * sum_{t<n} m^t
    const int rest = int(n % 64);
    uint8_t result = uint8_t(power[rest] * low);
    for (int r = 0; r < 64; ++r)
        result = uint8_t(result + power[(rest - r + 64) % 64] * column[r]);
    uint8_t wholeCycle = 0;
    uint8_t restCycle = 0;
    for (int t = 0; t < 64; ++t) {
        wholeCycle = uint8_t(wholeCycle + power[t]);
        if (t < rest)
            restCycle = uint8_t(restCycle + power[t]);
    }
    return uint8_t(result + a * uint8_t(uint8_t(n / 64) * wholeCycle + restCycle));
}

} // namespace

uint16_t ScrambleStored(const uint8_t* plain, uint8_t* stored, qsizetype n, uint16_t k,
                        const TScrambleKey& key) {
    if (n < kLaneMinimum)
        return ScrambleChain(plain, stored, n, k, key);
    // The key where each lane starts follows from the plain bytes before it alone.
    const qsizetype slice = n / kLanes;
    std::array<uint16_t, kLanes> keys{};
    keys[0] = k;
    auto low = uint8_t(k);
    qsizetype at = 0;
    for (int j = 1; j < kLanes; ++j) {
        const qsizetype last = j * slice - 1;
        low = LowKeyAfter(plain + at, last - at, low, key);
        keys[j] = uint16_t(uint16_t(uint8_t(plain[last] + low)) * key.M + key.A);
        low = uint8_t(keys[j]);
        at = j * slice;
    }
    // The key by value: a store through `stored` could otherwise change it for the compiler.
    const TScrambleKey own = key;
    for (qsizetype i = 0; i < slice; ++i) {
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            const qsizetype x = j * slice + i;
            const uint8_t p = plain[x];
            stored[x] = uint8_t(~(p ^ HighByte(keys[j])));
            keys[j] = NextKey(p, keys[j], own);
        }
    }
    const qsizetype done = kLanes * slice;
    return ScrambleChain(plain + done, stored + done, n - done, keys[kLanes - 1], key);
}

uint16_t UnscrambleStored(uint8_t* bytes, qsizetype n, uint16_t k, const TScrambleKey& key,
                          qsizetype warmUp) {
    if (warmUp < 1 || n < std::max(kLaneMinimum, kLanes * 4 * warmUp))
        return UnscrambleChain(bytes, n, k, key);
    // Each plain byte needs the key its predecessor left, so a lane cannot know where it
    // starts. But the key holds only 256 states after the first byte, and chains from
    // different states fall together within a few hundred bytes: each lane guesses its
    // start by running over the stored bytes before it, and a wrong guess is undone below.
    const qsizetype slice = n / kLanes;
    std::array<uint16_t, kLanes> keys{};
    std::array<uint16_t, kLanes> guessed{};
    keys[0] = guessed[0] = k;
    for (int j = 1; j < kLanes; ++j) {
        uint16_t g = key.K0;
        const uint8_t* before = bytes + j * slice - warmUp;
        for (qsizetype i = 0; i < warmUp; ++i)
            g = NextKey(uint8_t(~before[i]) ^ HighByte(g), g, key);
        keys[j] = guessed[j] = g;
    }
    const TScrambleKey own = key;
    for (qsizetype i = 0; i < slice; ++i) {
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            const qsizetype x = j * slice + i;
            const uint8_t p = uint8_t(~bytes[x]) ^ HighByte(keys[j]);
            bytes[x] = p;
            keys[j] = NextKey(p, keys[j], own);
        }
    }
    // A lane is right when its guess is the key the lane before it ended with. Otherwise its
    // bytes are scrambled again from the guess, which gives back the stored bytes exactly, and
    // unscrambled from the true key.
    uint16_t end = keys[0];
    for (int j = 1; j < kLanes; ++j) {
        if (guessed[j] != end) {
            uint8_t* lane = bytes + j * slice;
            ScrambleChain(lane, lane, slice, guessed[j], key);
            keys[j] = UnscrambleChain(lane, slice, end, key);
        }
        end = keys[j];
    }
    const qsizetype done = kLanes * slice;
    return UnscrambleChain(bytes + done, n - done, end, key);
}

void ScrambleInPlace(QByteArray& content, const TScrambleKey& key) {
    // In place: a catalogue of many files is tens of megabytes, and a second copy of it would
    // be most of a run's peak memory.
    auto* bytes = reinterpret_cast<uint8_t*>(content.data());
    ScrambleStored(bytes, bytes, content.size(), key.K0, key);
}

void UnscrambleInPlace(QByteArray& content, const TScrambleKey& key) {
    UnscrambleStored(reinterpret_cast<uint8_t*>(content.data()), content.size(), key.K0, key);
}

QByteArray Scramble(QByteArray plain) {
    ScrambleInPlace(plain);
    return plain;
}

QByteArray Unscramble(QByteArray stored) {
    UnscrambleInPlace(stored);
    return stored;
}

namespace {

// A settings file ends with a check that tells it from a damaged one: a marker and a hash of
// the stored bytes before it, left as they are by the scrambling (which carries a damaged
// byte on into every later one). It follows the last field, where a reader of the fields
// never looks.
constexpr QByteArrayView kCheckMarker("ZBK1");
constexpr qsizetype kCheckSize = 12;

// Only the last few markers in a file without a check at its end are tried as the start of a
// check that bytes were added after, so a file full of them costs a few passes, not one a marker.
constexpr int kMaxInnerChecks = 16;

constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ULL;

uint64_t MixWord(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 31);
}

uint64_t MixTail(uint64_t h, const uint8_t* p, qsizetype left) {
    uint64_t tail = 0;
    for (qsizetype i = 0; i < left; ++i)
        tail |= uint64_t(p[i]) << (8 * i);
    h = (h ^ tail) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

uint64_t ContentHash(QByteArrayView bytes) {
    uint64_t h = kHashSeed ^ uint64_t(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    qsizetype left = bytes.size();
    for (; left >= 8; p += 8, left -= 8)
        h = MixWord(h, qFromLittleEndian<uint64_t>(p));
    return MixTail(h, p, left);
}

} // namespace

void AppendContentCheck(QByteArray& plain) {
    const uint64_t hash = ContentHash(plain);
    plain.append(kCheckMarker.data(), kCheckMarker.size());
    char bytes[8];
    qToLittleEndian(hash, bytes);
    plain.append(bytes, 8);
}

namespace {

// Where a check that matches the bytes before it starts inside `stored`, followed by more
// bytes: a file of this program with bytes appended after its check. -1 when there is none.
qsizetype InnerCheckAt(QByteArrayView stored) {
    qsizetype from = stored.size() - kCheckSize - 1;
    for (int tries = 0; from >= 0 && tries < kMaxInnerChecks; ++tries) {
        const qsizetype at = stored.lastIndexOf(kCheckMarker, from);
        if (at < 0)
            return -1;
        if (qFromLittleEndian<uint64_t>(stored.data() + at + 4) == ContentHash(stored.first(at)))
            return at;
        from = at - 1;
    }
    return -1;
}

} // namespace

TContentCheckFound FindContentCheck(QByteArrayView stored) {
    if (stored.size() >= kCheckSize &&
        stored.sliced(stored.size() - kCheckSize, 4) == kCheckMarker) {
        const qsizetype content = stored.size() - kCheckSize;
        const bool matches = qFromLittleEndian<uint64_t>(stored.data() + content + 4) ==
                             ContentHash(stored.first(content));
        return {matches ? TContentCheck::Matches : TContentCheck::Mismatch, content};
    }
    const qsizetype inner = InnerCheckAt(stored);
    if (inner >= 0)
        return {TContentCheck::BytesAfter, inner};
    return {TContentCheck::Missing, stored.size()}; // written without one, by another version
}

bool TakeContentCheck(QByteArray& plain) {
    const TContentCheckFound check = FindContentCheck(plain);
    if (check.State == TContentCheck::Mismatch || check.State == TContentCheck::BytesAfter)
        return false;
    plain.truncate(check.ContentSize);
    return true;
}

namespace {

SystemError DamagedFileError(TContentCheck state) {
    return {WinError::InvalidData,
            state == TContentCheck::BytesAfter
                ? QStringLiteral("The file is damaged: bytes were added after its check.")
                : QStringLiteral("The file is damaged: its content does not match its check."),
            false};
}

} // namespace

TScrambledRead ReadScrambledContent(QByteArray stored) {
    TScrambledRead result;
    result.Opened = true;
    const TContentCheckFound check = FindContentCheck(stored);
    result.Check = check.State;
    stored.truncate(check.ContentSize);
    UnscrambleInPlace(stored);
    result.Plain = std::move(stored);
    if (check.State == TContentCheck::Mismatch || check.State == TContentCheck::BytesAfter) {
        result.Error = DamagedFileError(check.State);
        return result;
    }
    result.Ok = true;
    return result;
}

TScrambledRead ReadScrambledFile(const QString& path) {
    QByteArray stored;
    bool opened = false;
    const SystemError error = Platform::current().fileSystem->readWholeFile(path, stored, &opened);
    if (error.failed()) {
        TScrambledRead result;
        result.Opened = opened;
        result.Error = error;
        return result;
    }
    return ReadScrambledContent(std::move(stored));
}

TContentHash::TContentHash(qsizetype size) : m_hash(kHashSeed ^ uint64_t(size)) {}

// The hash goes by 8-byte words of the whole: a piece's odd end waits for the next piece.
void TContentHash::Add(const uint8_t* bytes, qsizetype size) {
    while (size > 0 && m_carried > 0) {
        m_carry[m_carried++] = *bytes++;
        --size;
        if (m_carried == 8) {
            m_hash = MixWord(m_hash, qFromLittleEndian<uint64_t>(m_carry));
            m_carried = 0;
        }
    }
    for (; size >= 8; bytes += 8, size -= 8)
        m_hash = MixWord(m_hash, qFromLittleEndian<uint64_t>(bytes));
    for (; size > 0; --size)
        m_carry[m_carried++] = *bytes++;
}

uint64_t TContentHash::Value() const {
    return MixTail(m_hash, m_carry, m_carried);
}

TScrambleStream::TScrambleStream(qsizetype plainSize) : m_k(kScrambleKey.K0), m_hash(plainSize) {}

void TScrambleStream::Scramble(QByteArrayView plain, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + plain.size());
    auto* bytes = reinterpret_cast<uint8_t*>(out.data()) + start;
    const auto* source = reinterpret_cast<const uint8_t*>(plain.data());
    m_k = ScrambleStored(source, bytes, plain.size(), m_k, kScrambleKey);
    m_hash.Add(bytes, plain.size());
    m_passed += plain.size();
}

QByteArray TScrambleStream::Check() const {
    QByteArray check(kCheckMarker.data(), kCheckMarker.size());
    char bytes[8];
    qToLittleEndian(m_hash.Value(), bytes);
    check.append(bytes, 8);
    return check;
}

namespace {

// Notes where the marker of a check starts in `piece` (stored bytes from `offset`), one that
// begins in the bytes carried from before it included; keeps the last few that start before
// `limit`.
void NoteMarkers(QByteArray& carried, QByteArrayView piece, qint64 offset, qint64 limit,
                 std::deque<qint64>& markers) {
    const auto note = [&](qint64 at) {
        if (at >= limit)
            return;
        markers.push_back(at);
        if (markers.size() > size_t(kMaxInnerChecks))
            markers.pop_front();
    };
    const QByteArray joined =
        carried + piece.first(std::min<qsizetype>(piece.size(), 3)).toByteArray();
    for (qsizetype at = joined.indexOf(kCheckMarker); at >= 0 && at < carried.size();
         at = joined.indexOf(kCheckMarker, at + 1))
        note(offset - carried.size() + at);
    for (qsizetype at = piece.indexOf(kCheckMarker); at >= 0;
         at = piece.indexOf(kCheckMarker, at + 1))
        note(offset + at);
    carried = (carried + piece.last(std::min<qsizetype>(piece.size(), 3)).toByteArray()).right(3);
}

// Whether one of the noted markers starts a check that matches the stored bytes before it
// (each is followed by more): nothing when the file cannot be read again (`error` says why).
std::optional<bool> HasInnerCheck(IPieceReader& file, const std::deque<qint64>& markers,
                                  SystemError& error) {
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        const qint64 at = *it;
        QByteArray stored;
        error = file.readAt(at + 4, 8, stored);
        if (error.failed())
            return std::nullopt;
        if (stored.size() != 8)
            continue;
        const uint64_t expected = qFromLittleEndian<uint64_t>(stored.constData());
        TContentHash hash(at);
        for (qint64 offset = 0; offset < at;) {
            stored.resize(0);
            const qsizetype n = qsizetype(std::min<qint64>(at - offset, qint64(1) << 20));
            error = file.readAt(offset, n, stored);
            if (error.failed())
                return std::nullopt;
            if (stored.size() != n) {
                error = systemErrorFromErrno(EIO);
                return std::nullopt;
            }
            hash.Add(reinterpret_cast<const uint8_t*>(stored.constData()), n);
            offset += n;
        }
        if (hash.Value() == expected)
            return true;
    }
    return false;
}

} // namespace

TScrambledRead ReadScrambledFile(const QString& path,
                                 const std::function<void(TBinaryReader& in)>& parse) {
    TScrambledRead result;
    const std::unique_ptr<IPieceReader> file =
        Platform::current().fileSystem->readInPieces(path, result.Error, &result.Opened);
    if (!file)
        return result;
    qint64 size = file->size();
    // A file without the check (from another version) reads as it is.
    std::optional<uint64_t> expected;
    if (size >= kCheckSize) {
        QByteArray trailer;
        result.Error = file->readAt(size - kCheckSize, kCheckSize, trailer);
        if (result.Error.failed())
            return result;
        if (trailer.size() == kCheckSize && QByteArrayView(trailer).first(4) == kCheckMarker) {
            expected = qFromLittleEndian<uint64_t>(trailer.constData() + 4);
            size -= kCheckSize;
        }
    }
    TContentHash hash(size);
    uint16_t k = kScrambleKey.K0;
    qint64 offset = 0;
    // Without a check at the end, where the last markers lie: one of them may start a check
    // that bytes were added after.
    std::deque<qint64> markers;
    QByteArray carried; // the last stored bytes before the current piece, for a marker across
    // Reads, hashes and unscrambles the next `n` stored bytes onto `into`.
    const auto next = [&](QByteArray& into, qsizetype n) {
        const qsizetype start = into.size();
        result.Error = file->readAt(offset, n, into);
        if (result.Error.failed() || into.size() - start != n)
            return false;
        if (!expected)
            NoteMarkers(carried, QByteArrayView(into).sliced(start), offset, size - kCheckSize,
                        markers);
        offset += n;
        auto* bytes = reinterpret_cast<uint8_t*>(into.data()) + start;
        hash.Add(bytes, n);
        k = UnscrambleStored(bytes, n, k, kScrambleKey);
        return true;
    };
    TBinaryReader in(size, next);
    std::optional<TReadError> parseError;
    try {
        parse(in);
    } catch (const TReadError& e) {
        parseError = e;
    }
    // What the parse left unread is part of the check too.
    QByteArray rest;
    while (offset < size && !result.Error.failed()) {
        rest.resize(0);
        if (!next(rest, qsizetype(std::min<qint64>(size - offset, qint64(1) << 20))))
            break;
    }
    if (result.Error.failed())
        return result;
    if (offset < size) {
        result.Error = systemErrorFromErrno(EIO);
        return result;
    }
    if (expected) {
        result.Check = *expected == hash.Value() ? TContentCheck::Matches : TContentCheck::Mismatch;
        if (result.Check == TContentCheck::Mismatch) {
            result.Error = DamagedFileError(TContentCheck::Mismatch);
            return result;
        }
    }
    if (!expected) {
        const std::optional<bool> added = HasInnerCheck(*file, markers, result.Error);
        if (!added)
            return result;
        if (*added) {
            result.Check = TContentCheck::BytesAfter;
            result.Error = DamagedFileError(TContentCheck::BytesAfter);
            return result;
        }
    }
    if (parseError)
        throw *parseError;
    result.Ok = true;
    return result;
}

SystemError WriteScrambledFile(const QString& path,
                               const std::function<void(TBinaryWriter& out)>& build) {
    qsizetype size = 0;
    {
        TBinaryWriter counter([&size](QByteArrayView bytes) { size += bytes.size(); }, qsizetype(64)
                                                                                           << 10);
        build(counter);
        counter.Flush();
    }
    const std::unique_ptr<IReplacementWriter> file =
        Platform::current().fileSystem->replaceFileWriter(path);
    TScrambleStream scramble(size);
    QByteArray stored;
    SystemError error;
    TBinaryWriter out([&](QByteArrayView plain) {
        stored.resize(0);
        scramble.Scramble(plain, stored);
        if (!error.failed())
            error = file->write(stored);
    });
    build(out);
    out.Flush();
    if (error.failed())
        return error;
    // A content that came out differently the second time would carry a wrong check.
    if (scramble.Passed() != size)
        return {WinError::InvalidData, QStringLiteral("The content changed while it was written."),
                false};
    error = file->write(scramble.Check());
    return error.failed() ? error : file->commit();
}

SystemError WriteScrambledFile(const QString& path, QByteArray plain) {
    ScrambleInPlace(plain);
    AppendContentCheck(plain);
    return Platform::current().fileSystem->replaceFileContent(path, plain);
}

} // namespace zembra
