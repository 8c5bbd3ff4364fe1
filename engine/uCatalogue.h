#pragma once

#include "base/uTextFile.h"
#include "jobs/uJob.h"
#include "platform/SystemError.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zembra {

// A list of catalogue entries (relative paths) in the order they were added. Look-ups ignore
// case and find the first matching entry, exactly as a linear search with a case-blind compare
// would, but through an open-addressing table of the first index of every case-folded text: a
// run over many files stays linear in their number and allocates nothing per look-up.
class TCatalogueList {
public:
    TCatalogueList() = default;
    explicit TCatalogueList(const QStringList& lines);

    void Append(const QString& line);
    // The index of the first entry equal to `line` regardless of case, or -1.
    qsizetype IndexOf(const QString& line) const { return IndexOf(line, Hash(line)); }
    qsizetype IndexOf(const QString& line, uint64_t hash) const;
    // The same, looking first at the entry `hint`: a list walked in the order it was written
    // finds most entries there without a probe of the table.
    qsizetype IndexOf(const QString& line, uint64_t hash, qsizetype hint) const;
    bool Contains(const QString& line) const { return IndexOf(line) >= 0; }
    void Clear();

    // Whether entry `i` is the first of its text, the one IndexOf finds.
    bool IsFirstOfItsText(qsizetype i) const { return m_indexed[std::size_t(i)]; }

    qsizetype Count() const { return m_lines.size(); }
    bool IsEmpty() const { return m_lines.isEmpty(); }
    const QString& At(qsizetype i) const { return m_lines.at(i); }
    const QStringList& Lines() const { return m_lines; }

    // The case-folded text, for the run's other case-blind sets.
    static QString Key(const QString& line);
    // The hash of the case-folded text, as the table uses it.
    static uint64_t Hash(const QString& line);

private:
    static constexpr int32_t kEmpty = -1;

    // An entry index with the high half of its hash, so that a probe rarely leaves the table.
    struct Slot {
        int32_t index = kEmpty;
        uint32_t tag = 0;
    };

    // The slot holding the first entry equal to `line`, or else the empty slot where it would go.
    std::size_t Find(const QString& line, uint64_t hash) const;
    void Grow();

    QStringList m_lines;
    std::vector<uint64_t> m_hashes; // of each entry's folded text, line for line
    std::vector<bool> m_indexed;    // line for line: the entry is the first of its text
    std::vector<Slot> m_table;      // a power of two in size
    qsizetype m_used = 0;           // slots not empty
};

// The kind markers of line 0 of the set list ("Syncronization)" is spelled so in the format).
inline const QString kMarkerFull = QStringLiteral("Full)");
inline const QString kMarkerIncremental = QStringLiteral("Incremental)");
inline const QString kMarkerSync = QStringLiteral("Syncronization)");

// The file names of a set's catalogue and of the start flag.
inline const QString kStartFlagFile = QStringLiteral("_startflag.kwl");
inline const QString kCopiedFilesFile = QStringLiteral("_rf.kwl");
inline const QString kCreatedDirsFile = QStringLiteral("_rd.kwl");
inline const QString kRemovedFilesFile = QStringLiteral("_rrf.kwl");
inline const QString kRemovedDirsFile = QStringLiteral("_rrd.kwl");
// The sums of the four lists, beside them in the set folder (older sets have none).
inline const QString kSetListSumsFile = QStringLiteral("_sums.kwl");
// The content hashes of the files a set copied, beside its lists (older sets have none).
inline const QString kSetHashesFile = QStringLiteral("_hashes.kwl");

QString KindMarker(TBackupType type);
// The kind a set list's marker line stands for; any unknown text counts as a mirror.
TBackupType KindOfMarker(const QString& marker);

// A set is full (incremental) when the first occurrence of "Full)" ("Incremental)") in its name
// ends at the name's last character; an older infix earlier in the name does not count.
bool IsFullSetName(const QString& name);
bool IsIncrementalSetName(const QString& name);
// "yyyy-mm-dd hh;nn;ss (Full)" or "... (Incremental)".
QString SetName(const QDateTime& start, bool full);

// The locale's time separator (":" for most, "." for some).
QString TimeSeparator(const QLocale& locale);

// The time text of a file: its last-write time in local time as "yyyy-mm-dd hh:nn:ss:zzz" with
// the locale's time separator for the colons. Computed for every file of every run, so the
// offset from UTC is cached per quarter hour and the digits are written by hand.
class TTimeText {
public:
    explicit TTimeText(const QLocale& locale) : TTimeText(TimeSeparator(locale)) {}
    explicit TTimeText(QString separator) : m_separator(std::move(separator)) {}
    QString operator()(qint64 lastWriteMsUtc);
    // The same text in a buffer that the next call overwrites: most files of a run only compare
    // it with the last run's text, which needs no text of its own.
    const QString& Scratch(qint64 lastWriteMsUtc);

private:
    void Write(qint64 lastWriteMsUtc, QString& out);

    qint64 OffsetMs(qint64 msUtc);

    // The offsets of the quarter hours met lately: the files of a tree were mostly written in
    // a few periods, and asking the time zone costs far more than the rest of the text.
    struct Bucket {
        qint64 bucket = INT64_MIN;
        qint64 offsetMs = 0;
        bool uniform = false;
    };
    QString m_separator;
    std::array<Bucket, 512> m_buckets{};
    QString m_scratch;
};

// The ".kwl" files: UTF-8 with byte-order mark, CR LF after every line.
SystemError WriteListFile(const QString& path, const QStringList& lines);
// The same with the lines `lines` gives the writer, written in pieces as they are made.
SystemError WriteListFile(const QString& path, const std::function<void(TTextFileWriter&)>& lines);
// Reads a ".kwl" file tolerantly (mark optional, any line end); false when it cannot be read.
bool ReadListFile(const QString& path, QStringList& lines);

// A set list as this program writes it can be told from a damaged one: it begins with the
// byte-order mark, is valid UTF-8 and ends every line with CR LF.
enum class TListState : uint8_t { Sound, Missing, Damaged };
TListState ReadSetList(const QString& path, QStringList& lines);
// The same on content already read.
TListState SetListState(const QByteArray& content, QStringList& lines);
// Whether a set list is sound, read in pieces and never held whole: a full set's list names
// every file of the tree, and only its state is wanted.
TListState CheckSetList(const QString& path);

// The state of a set list from its bytes in pieces, as SetListState would judge the whole.
class TSetListCheck {
public:
    void Add(QByteArrayView piece);
    TListState Result();

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom};
    QString m_scratch;
    qsizetype m_seen = 0;
    char m_mark[3] = {};
    bool m_damaged = false;
    bool m_afterCr = false; // the last byte was a CR, which only an LF may follow
    bool m_endsWithLf = false;
};

// Whether a folder of the job folder is named as a set: "yyyy-mm-dd hh;nn;ss (" and a full or
// incremental kind (an older infix allowed). A " CANCELED" set is not.
bool IsSetFolderName(const QString& name);

// The files and folders below `folder` as relative paths in walk order (folders before what
// they hold, names in NTFS order), without the set lists at its top. False when a folder could
// not be listed; `unreadable` then gets the relative path of each ("" for `folder` itself).
// `sizes`, when given, gets each file's size, line for line with `files`.
bool ListSetFolder(const QString& folder, QStringList& files, QStringList& dirs,
                   QStringList* unreadable = nullptr, std::vector<qint64>* sizes = nullptr);

} // namespace zembra
