#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <vector>

namespace zembra {

// The lines of a run's log, kept as UTF-8 in large blocks with a small index per line.
// A run logs a line for every file it copies; as a QStringList that costs a heap block of
// UTF-16 per line, which for hundreds of thousands of files is tens of megabytes.
//
// Lines go in through QString::toUtf8 and come out through QString::fromUtf8, so a line that
// is not valid UTF-16 is kept as toUtf8 writes it: a lone surrogate becomes '?'. Lines compare
// in that UTF-8 form, so a log always equals the list it was made from.
//
// Not synchronised: like the list it replaces, only the run's worker writes it while it runs.
class TRunLog {
public:
    // The size of a full block. The first blocks are smaller and double up to it, so a short
    // log does not hold a mebibyte; blocks are never grown, a new one is started instead.
    static constexpr qsizetype kBlockSize = qsizetype(1) << 20;
    static constexpr qsizetype kFirstBlockSize = qsizetype(4) << 10;
    // A longer line gets a block of its own, so a line that does not fit leaves at most this
    // much of a block unused.
    static constexpr qsizetype kOwnBlockThreshold = kBlockSize / 4;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QString;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QString;

        const_iterator() = default;
        QString operator*() const { return m_log->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class TRunLog;
        const_iterator(const TRunLog* log, qsizetype index) : m_log(log), m_index(index) {}
        const TRunLog* m_log = nullptr;
        qsizetype m_index = 0;
    };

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

    friend bool operator==(const TRunLog& a, const TRunLog& b);
    friend bool operator==(const TRunLog& log, const QStringList& lines);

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

    void appendUtf8(QByteArrayView bytes);
    const TEntry& entryAt(qsizetype i) const;

    std::vector<TBlock> m_blocks;
    std::vector<TEntry> m_lines;
    qsizetype m_blockBytes = 0;
    // The block that short lines go into and how much of it they fill; -1 before the first.
    qsizetype m_current = -1;
    qsizetype m_used = 0;
};

// Any long list of lines that is written once and read by index is kept the same way: the
// files a backup run lists, say, cost a few dozen bytes each instead of a string of their own.
using TLineStore = TRunLog;

// Lets test failures show a log as its lines.
void PrintTo(const TRunLog& log, std::ostream* os);

} // namespace zembra
