#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <vector>

namespace zembra {

// Reads a list of lines one after another, as QStrings.
template <typename Lines>
class TLineIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = QString;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = QString;

    TLineIterator() = default;
    TLineIterator(const Lines* lines, qsizetype index) : m_lines(lines), m_index(index) {}
    QString operator*() const { return m_lines->at(m_index); }
    TLineIterator& operator++() {
        ++m_index;
        return *this;
    }
    TLineIterator operator++(int) {
        TLineIterator old = *this;
        ++m_index;
        return old;
    }
    friend bool operator==(const TLineIterator&, const TLineIterator&) = default;

private:
    const Lines* m_lines = nullptr;
    qsizetype m_index = 0;
};

// A long list of lines that is written once and read by index, kept as UTF-8 in large blocks
// with a small index per line: the files a backup run lists cost a few dozen bytes each instead
// of a string of their own.
//
// Lines go in through QString::toUtf8 and come out through QString::fromUtf8, so a line that
// is not valid UTF-16 is kept as toUtf8 writes it: a lone surrogate becomes '?'. Lines compare
// in that UTF-8 form, so a log always equals the list it was made from.
//
// Not synchronised: like the list it replaces, only the run's worker writes it while it runs.
class TLineStore {
public:
    // The size of a full block. The first blocks are smaller and double up to it, so a short
    // log does not hold a mebibyte; blocks are never grown, a new one is started instead.
    static constexpr qsizetype kBlockSize = qsizetype(1) << 20;
    static constexpr qsizetype kFirstBlockSize = qsizetype(4) << 10;
    // A longer line gets a block of its own, so a line that does not fit leaves at most this
    // much of a block unused.
    static constexpr qsizetype kOwnBlockThreshold = kBlockSize / 4;

    using const_iterator = TLineIterator<TLineStore>;

    TLineStore() = default;
    TLineStore(std::initializer_list<QString> lines);
    explicit TLineStore(const QStringList& lines);
    TLineStore(const TLineStore& other);
    TLineStore(TLineStore&& other) noexcept { swap(other); }
    ~TLineStore() = default;
    TLineStore& operator=(const TLineStore& other);
    TLineStore& operator=(TLineStore&& other) noexcept;
    TLineStore& operator=(const QStringList& lines);
    TLineStore& operator=(std::initializer_list<QString> lines);
    void swap(TLineStore& other) noexcept;

    void append(const QString& line);
    void appendUtf8(QByteArrayView bytes);
    TLineStore& operator<<(const QString& line) {
        append(line);
        return *this;
    }
    // Drops the last line (its bytes stay in their block until the log is cleared).
    void removeLast();
    // Frees every block and the index.
    void clear();

    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }
    QString last() const { return at(size() - 1); }
    // The line's UTF-8 bytes, valid until the log is cleared, assigned or destroyed.
    QByteArrayView utf8At(qsizetype i) const;
    // As QStringList::lastIndexOf: from a negative `from` counts from the end; -1 when absent.
    qsizetype lastIndexOf(const QString& line, qsizetype from = -1) const;
    QStringList toStringList() const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The memory the log holds: its blocks and its index.
    qsizetype allocatedBytes() const;

    friend bool operator==(const TLineStore& a, const TLineStore& b);
    friend bool operator==(const TLineStore& log, const QStringList& lines);

private:
    struct TEntry {
        uint32_t block = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct TBlock {
        std::unique_ptr<char[]> data;
        qsizetype size = 0;
    };

    const TEntry& entryAt(qsizetype i) const;

    std::vector<TBlock> m_blocks;
    // In pieces rather than one array: a run of many files would otherwise hold the index twice
    // over for a moment each time it grows.
    std::deque<TEntry> m_lines;
    qsizetype m_blockBytes = 0;
    // The block that short lines go into and how much of it they fill; -1 before the first.
    qsizetype m_current = -1;
    qsizetype m_used = 0;
};

// The lines of a run's log. A run logs a line for every file it copies, and such a line
// mostly repeats the one before it (the time, the words, the folder): each line is kept as the
// length it shares with the line before and the rest, and every 16th line whole, so that any
// line is put together from at most 16 pieces. A run over hundreds of thousands of files then
// holds a few megabytes of log rather than tens.
class TRunLog {
public:
    using const_iterator = TLineIterator<TRunLog>;

    TRunLog() = default;
    TRunLog(std::initializer_list<QString> lines);
    explicit TRunLog(const QStringList& lines);
    TRunLog(const TRunLog& other);
    TRunLog(TRunLog&& other) noexcept { swap(other); }
    ~TRunLog() = default;
    TRunLog& operator=(const TRunLog& other);
    TRunLog& operator=(TRunLog&& other) noexcept;
    TRunLog& operator=(const QStringList& lines);
    TRunLog& operator=(std::initializer_list<QString> lines);
    void swap(TRunLog& other) noexcept;

    void append(const QString& line);
    TRunLog& operator<<(const QString& line) {
        append(line);
        return *this;
    }
    void removeLast();
    void clear();

    qsizetype size() const { return m_rests.size(); }
    bool isEmpty() const { return m_rests.isEmpty(); }
    QString at(qsizetype i) const { return QString::fromUtf8(utf8At(i)); }
    QString operator[](qsizetype i) const { return at(i); }
    QString last() const { return at(size() - 1); }
    // The line's UTF-8 bytes, put together.
    QByteArray utf8At(qsizetype i) const;
    // As QStringList::lastIndexOf: from a negative `from` counts from the end; -1 when absent.
    qsizetype lastIndexOf(const QString& line, qsizetype from = -1) const;
    QStringList toStringList() const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    qsizetype allocatedBytes() const;

    friend bool operator==(const TRunLog& a, const TRunLog& b);
    friend bool operator==(const TRunLog& log, const QStringList& lines);

private:
    static constexpr qsizetype kWholeEvery = 16;

    void appendUtf8(QByteArrayView bytes);

    TLineStore m_rests;            // what each line adds to the part it shares
    std::deque<uint32_t> m_shared; // the bytes each line shares with the one before
    QByteArray m_last;             // the last line whole, which the next one is kept against
};

void PrintTo(const TRunLog& log, std::ostream* os);

// Lets test failures show lines as lines.
void PrintTo(const TLineStore& log, std::ostream* os);

} // namespace zembra
