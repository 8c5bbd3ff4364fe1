#include "jobs/uRunLog.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace zembra {

TRunLog::TRunLog(std::initializer_list<QString> lines) {
    m_lines.reserve(lines.size());
    for (const QString& line : lines)
        append(line);
}

TRunLog::TRunLog(const QStringList& lines) {
    m_lines.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        append(line);
}

// A copy packs the lines afresh instead of copying half-filled blocks.
TRunLog::TRunLog(const TRunLog& other) {
    m_lines.reserve(other.m_lines.size());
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
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_lines, other.m_lines);
    std::swap(m_blockBytes, other.m_blockBytes);
    std::swap(m_current, other.m_current);
    std::swap(m_used, other.m_used);
}

void TRunLog::append(const QString& line) {
    // Most lines are ASCII: those are narrowed on the stack instead of through a new array.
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
            appendUtf8(QByteArrayView(ascii, i));
            return;
        }
    }
    appendUtf8(line.toUtf8());
}

void TRunLog::appendUtf8(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    if (uint64_t(n) > std::numeric_limits<uint32_t>::max())
        throw std::length_error("A run log line is longer than 4 GiB.");
    TEntry entry{0, 0, uint32_t(n)};
    if (n > kOwnBlockThreshold) {
        m_blocks.push_back({std::make_unique_for_overwrite<char[]>(size_t(n)), n});
        m_blockBytes += n;
        entry.block = uint32_t(m_blocks.size() - 1);
    } else if (n > 0) {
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

void TRunLog::removeLast() {
    if (m_lines.empty())
        return;
    const TEntry entry = m_lines.back();
    m_lines.pop_back();
    // The current block takes the room back when the line was its last.
    if (entry.length > 0 && qsizetype(entry.block) == m_current &&
        qsizetype(entry.offset + entry.length) == m_used)
        m_used = entry.offset;
}

void TRunLog::clear() {
    TRunLog().swap(*this);
}

const TRunLog::TEntry& TRunLog::entryAt(qsizetype i) const {
    if (i < 0 || i >= size())
        throw std::out_of_range("Run log index out of range.");
    return m_lines[size_t(i)];
}

QByteArrayView TRunLog::utf8At(qsizetype i) const {
    const TEntry& entry = entryAt(i);
    if (entry.length == 0)
        return {}; // an empty line may precede the first block
    return {m_blocks[entry.block].data.get() + entry.offset, qsizetype(entry.length)};
}

QString TRunLog::at(qsizetype i) const {
    return QString::fromUtf8(utf8At(i));
}

qsizetype TRunLog::lastIndexOf(const QString& line, qsizetype from) const {
    if (from < 0)
        from += size();
    else if (from >= size())
        from = size() - 1;
    const QByteArray wanted = line.toUtf8();
    for (qsizetype i = from; i >= 0; --i)
        if (utf8At(i) == wanted)
            return i;
    return -1;
}

QStringList TRunLog::toStringList() const {
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines.append(at(i));
    return lines;
}

qsizetype TRunLog::allocatedBytes() const {
    return m_blockBytes + qsizetype(m_blocks.capacity() * sizeof(TBlock)) +
           qsizetype(m_lines.capacity() * sizeof(TEntry));
}

bool operator==(const TRunLog& a, const TRunLog& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.utf8At(i) != b.utf8At(i))
            return false;
    return true;
}

bool operator==(const TRunLog& log, const QStringList& lines) {
    if (log.size() != lines.size())
        return false;
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log.utf8At(i) != lines[i].toUtf8())
            return false;
    return true;
}

void PrintTo(const TRunLog& log, std::ostream* os) {
    *os << "{";
    for (qsizetype i = 0; i < log.size(); ++i) {
        const QByteArrayView line = log.utf8At(i);
        *os << (i == 0 ? " \"" : ", \"");
        os->write(line.data(), std::streamsize(line.size()));
        *os << '"';
    }
    *os << " }";
}

} // namespace zembra
