/*
 * Two stores of text lines kept as UTF-8 bytes. TLineStore packs lines into blocks that grow as it
 * fills, and records each line as a block, offset and length; lines above kOwnBlockThreshold get a
 * block of their own. TRunLog stores each line in a TLineStore as only the bytes that follow the
 * prefix it shares with the previous line, keeping every kWholeEvery-th line whole and the newest
 * line in m_last. A line is read back by starting at the nearest whole line before it and
 * replaying the prefixes. The file-local templates serve both types through size(), utf8At() and
 * at().
 */
#include "jobs/uRunLog.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace zembra {

namespace {

// Hands `use` the line's UTF-8 bytes. Most lines are ASCII: those are narrowed on the stack
// instead of through a new array.
template <typename Use>
void withUtf8(const QString& line, Use&& use) {
    // Only a line of at most kShort characters, all below 0x80, takes the stack path. One
    // non-ASCII character anywhere, such as "é", sends the line through toUtf8().
    constexpr qsizetype kShort = 512;
    if (line.size() <= kShort) {
        char ascii[kShort];
        const QChar* const chars = line.constData();
        qsizetype i = 0;
        while (i < line.size() && chars[i].unicode() < 0x80) {
            ascii[i] = char(chars[i].unicode());
            ++i;
        }
        if (i == line.size()) {
            // The view points into the stack buffer and is valid only during the call, so `use`
            // must copy the bytes; appendUtf8 does this with memcpy.
            use(QByteArrayView(ascii, i));
            return;
        }
    }
    use(QByteArrayView(line.toUtf8()));
}

// A negative `from` counts back from the end and a `from` past the end is clamped to the last
// line. For example, with 10 lines, -3 becomes 7. Lines are matched as exact UTF-8 bytes, and -1
// means no match, which includes an empty store.
template <typename Lines>
qsizetype lastIndexIn(const Lines& lines, const QString& line, qsizetype from) {
    if (from < 0)
        from += lines.size();
    else if (from >= lines.size())
        from = lines.size() - 1;
    const QByteArray wanted = line.toUtf8();
    for (qsizetype i = from; i >= 0; --i)
        if (lines.utf8At(i) == wanted)
            return i;
    return -1;
}

template <typename Lines>
QStringList stringListOf(const Lines& lines) {
    QStringList list;
    list.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        list.append(lines.at(i));
    return list;
}

// Compares the stored bytes, so two lines are equal only if they are byte-for-byte the same.
template <typename Lines>
bool sameLines(const Lines& a, const Lines& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.utf8At(i) != b.utf8At(i))
            return false;
    return true;
}

template <typename Lines>
bool sameLines(const Lines& lines, const QStringList& list) {
    if (lines.size() != list.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.utf8At(i) != list[i].toUtf8())
            return false;
    return true;
}

// Writes the lines in the form { "a", "b" } with the raw bytes and no escaping; an empty store
// gives "{ }".
template <typename Lines>
void printLines(const Lines& lines, std::ostream* os) {
    *os << "{";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto line = lines.utf8At(i);
        *os << (i == 0 ? " \"" : ", \"");
        os->write(line.data(), std::streamsize(line.size()));
        *os << '"';
    }
    *os << " }";
}

} // namespace

TLineStore::TLineStore(std::initializer_list<QString> lines) {
    for (const QString& line : lines)
        append(line);
}

TLineStore::TLineStore(const QStringList& lines) {
    for (const QString& line : lines)
        append(line);
}

// A copy packs the lines afresh instead of copying half-filled blocks.
TLineStore::TLineStore(const TLineStore& other) {
    for (qsizetype i = 0; i < other.size(); ++i)
        appendUtf8(other.utf8At(i));
}

// Uses copy-and-swap. If the copy throws, *this is left untouched, and self-assignment is skipped
// so the store is not repacked for nothing.
TLineStore& TLineStore::operator=(const TLineStore& other) {
    if (this != &other)
        TLineStore(other).swap(*this);
    return *this;
}

TLineStore& TLineStore::operator=(TLineStore&& other) noexcept {
    TLineStore(std::move(other)).swap(*this);
    return *this;
}

TLineStore& TLineStore::operator=(const QStringList& lines) {
    TLineStore(lines).swap(*this);
    return *this;
}

TLineStore& TLineStore::operator=(std::initializer_list<QString> lines) {
    TLineStore(lines).swap(*this);
    return *this;
}

// Every member has to be swapped together, since the entries, m_current and m_used all refer to
// positions inside m_blocks.
void TLineStore::swap(TLineStore& other) noexcept {
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_lines, other.m_lines);
    std::swap(m_blockBytes, other.m_blockBytes);
    std::swap(m_current, other.m_current);
    std::swap(m_used, other.m_used);
}

void TLineStore::append(const QString& line) {
    withUtf8(line, [this](QByteArrayView bytes) { appendUtf8(bytes); });
}

// A length must fit in the 32-bit field of TEntry. A zero-length line uses no bytes and keeps the
// entry {0, 0, 0}. An own-block line leaves m_current and m_used unchanged, so shorter lines that
// come later keep filling the current block.
void TLineStore::appendUtf8(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    if (uint64_t(n) > std::numeric_limits<uint32_t>::max())
        throw std::length_error("A run log line is longer than 4 GiB.");
    TEntry entry{0, 0, uint32_t(n)};
    if (n > kOwnBlockThreshold) {
        m_blocks.push_back({std::make_unique_for_overwrite<char[]>(size_t(n)), n});
        m_blockBytes += n;
        entry.block = uint32_t(m_blocks.size() - 1);
    } else if (n > 0) {
        // A new block is started when there is none yet or the line does not fit in what is left.
        // The size doubles from the current block up to kBlockSize, but is at least n rounded up
        // to a power of two; for example, n = 3000 asks for at least 4096. The unused tail of the
        // old block is never filled.
        if (m_current < 0 || m_blocks[size_t(m_current)].size - m_used < n) {
            const qsizetype grown =
                m_current < 0 ? kFirstBlockSize
                              : std::min(kBlockSize, 2 * m_blocks[size_t(m_current)].size);
            const qsizetype size = std::max(grown, qsizetype(std::bit_ceil(size_t(n))));
            m_blocks.push_back({std::make_unique_for_overwrite<char[]>(size_t(size)), size});
            m_blockBytes += size;
            m_current = qsizetype(m_blocks.size() - 1);
            m_used = 0;
        }
        entry.block = uint32_t(m_current);
        entry.offset = uint32_t(m_used);
        m_used += n;
    }
    if (n > 0)
        std::memcpy(m_blocks[entry.block].data.get() + entry.offset, bytes.data(), size_t(n));
    m_lines.push_back(entry);
}

// Room comes back only for the last line of the current block. An own-block line keeps its block
// allocated until clear() or assignment.
void TLineStore::removeLast() {
    if (m_lines.empty())
        return;
    const TEntry entry = m_lines.back();
    m_lines.pop_back();
    // The current block takes the room back when the line was its last.
    if (entry.length > 0 && qsizetype(entry.block) == m_current &&
        qsizetype(entry.offset + entry.length) == m_used)
        m_used = entry.offset;
}

void TLineStore::clear() {
    TLineStore().swap(*this);
}

const TLineStore::TEntry& TLineStore::entryAt(qsizetype i) const {
    if (i < 0 || i >= size())
        throw std::out_of_range("Run log index out of range.");
    return m_lines[size_t(i)];
}

// Returns a view into the store, so it is valid only until the store is cleared, assigned or
// swapped.
QByteArrayView TLineStore::utf8At(qsizetype i) const {
    const TEntry& entry = entryAt(i);
    if (entry.length == 0)
        return {}; // an empty line may precede the first block
    return {m_blocks[entry.block].data.get() + entry.offset, qsizetype(entry.length)};
}

QString TLineStore::at(qsizetype i) const {
    return QString::fromUtf8(utf8At(i));
}

qsizetype TLineStore::lastIndexOf(const QString& line, qsizetype from) const {
    return lastIndexIn(*this, line, from);
}

QStringList TLineStore::toStringList() const {
    return stringListOf(*this);
}

// Counts the block bytes, the capacity of the block list and the used size of the entry list.
qsizetype TLineStore::allocatedBytes() const {
    return m_blockBytes + qsizetype(m_blocks.capacity() * sizeof(TBlock)) +
           qsizetype(m_lines.size() * sizeof(TEntry));
}

bool operator==(const TLineStore& a, const TLineStore& b) {
    return sameLines(a, b);
}

bool operator==(const TLineStore& log, const QStringList& lines) {
    return sameLines(log, lines);
}

void PrintTo(const TLineStore& log, std::ostream* os) {
    printLines(log, os);
}

TRunLog::TRunLog(std::initializer_list<QString> lines) {
    for (const QString& line : lines)
        append(line);
}

TRunLog::TRunLog(const QStringList& lines) {
    for (const QString& line : lines)
        append(line);
}

TRunLog::TRunLog(const TRunLog& other) {
    for (qsizetype i = 0; i < other.size(); ++i)
        appendUtf8(other.utf8At(i));
}

TRunLog& TRunLog::operator=(const TRunLog& other) {
    if (this != &other)
        TRunLog(other).swap(*this);
    return *this;
}

TRunLog& TRunLog::operator=(TRunLog&& other) noexcept {
    TRunLog(std::move(other)).swap(*this);
    return *this;
}

TRunLog& TRunLog::operator=(const QStringList& lines) {
    TRunLog(lines).swap(*this);
    return *this;
}

TRunLog& TRunLog::operator=(std::initializer_list<QString> lines) {
    TRunLog(lines).swap(*this);
    return *this;
}

void TRunLog::swap(TRunLog& other) noexcept {
    m_rests.swap(other.m_rests);
    std::swap(m_shared, other.m_shared);
    std::swap(m_last, other.m_last);
}

void TRunLog::append(const QString& line) {
    withUtf8(line, [this](QByteArrayView bytes) { appendUtf8(bytes); });
}

// The shared prefix is measured against m_last. A line whose index is a multiple of kWholeEvery is
// stored whole, with shared = 0. For example, after "12:00:01 Copy a.txt" the line "12:00:01 Copy
// b.txt" shares 14 bytes and stores only "b.txt". A prefix may end inside a multi-byte character,
// but reading it back joins the bytes exactly.
void TRunLog::appendUtf8(QByteArrayView bytes) {
    qsizetype shared = 0;
    if (size() % kWholeEvery != 0) {
        const qsizetype most = std::min(bytes.size(), m_last.size());
        while (shared < most && bytes[shared] == m_last[shared])
            ++shared;
    }
    m_rests.appendUtf8(bytes.sliced(shared));
    m_shared.push_back(uint32_t(shared));
    m_last.truncate(0); // keeps its room for the next line
    m_last.append(bytes);
}

void TRunLog::removeLast() {
    if (isEmpty())
        return;
    m_rests.removeLast();
    m_shared.pop_back();
    m_last = isEmpty() ? QByteArray() : utf8At(size() - 1);
}

void TRunLog::clear() {
    TRunLog().swap(*this);
}

// Returns a copy, not a view. Line i is rebuilt from the whole line at i - i % kWholeEvery: each
// later line cuts the text back to its shared length and then adds its own rest. With kWholeEvery
// = K, line K+2 replays lines K+1 and K+2.
QByteArray TRunLog::utf8At(qsizetype i) const {
    if (i < 0 || i >= size())
        throw std::out_of_range("Run log index out of range.");
    if (i == size() - 1)
        return m_last;
    const qsizetype whole = i - i % kWholeEvery;
    QByteArray line = m_rests.utf8At(whole).toByteArray();
    for (qsizetype k = whole + 1; k <= i; ++k) {
        line.truncate(qsizetype(m_shared[size_t(k)]));
        line.append(m_rests.utf8At(k));
    }
    return line;
}

qsizetype TRunLog::lastIndexOf(const QString& line, qsizetype from) const {
    return lastIndexIn(*this, line, from);
}

QStringList TRunLog::toStringList() const {
    return stringListOf(*this);
}

// Includes the capacity of m_last, because it keeps its room between appends.
qsizetype TRunLog::allocatedBytes() const {
    return m_rests.allocatedBytes() + qsizetype(m_shared.size() * sizeof(uint32_t)) +
           m_last.capacity();
}

// Compares the rebuilt lines one by one, so two logs holding the same text are equal however their
// prefixes were stored.
bool operator==(const TRunLog& a, const TRunLog& b) {
    return sameLines(a, b);
}

bool operator==(const TRunLog& log, const QStringList& lines) {
    return sameLines(log, lines);
}

void PrintTo(const TRunLog& log, std::ostream* os) {
    printLines(log, os);
}

} // namespace zembra
