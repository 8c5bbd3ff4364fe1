/*
 * Supports the backup catalogue: a case-blind list of relative paths, the names and kinds of set
 * folders, the local time text written for each file, and the reading, writing and checking of
 * ".kwl" list files. TCatalogueList keeps four parallel stores in step: the lines, their folded
 * hashes, a flag for the first of each text, and an open-addressing table that Append grows before
 * it is half full. TTimeText turns a UTC time into local wall-clock digits through a quarter-hour
 * offset cache and a days-to-calendar conversion, writing into a reused buffer. A set list counts
 * as sound only with the byte-order mark, valid UTF-8 and CR LF line ends, whether judged whole
 * (SetListState) or in pieces (TSetListCheck). ListSetFolder walks a set folder depth first,
 * skipping links and the list files at its top.
 */
#include "engine/uCatalogue.h"

#include "base/uTextFile.h"
#include "engine/uFolderLister.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <utility>

namespace zembra {

namespace {

constexpr qint64 kMsPerDay = 86400000;
// Offsets from UTC change at transitions that fall on quarter hours.
constexpr qint64 kBucketMs = 15 * 60 * 1000;

// Rounds toward negative infinity where C++ division truncates: floorDiv(-1, 900000) is -1, not 0,
// so times before 1970 fall into the right quarter hour and the right day.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// QDateTime gives the offset in seconds; it is scaled to milliseconds to be added to a UTC time.
qint64 localOffsetMs(qint64 msUtc) {
    return qint64(QDateTime::fromMSecsSinceEpoch(msUtc, Qt::LocalTime).offsetFromUtc()) * 1000;
}

// Days since 1970-01-01 to year, month and day of the proleptic Gregorian calendar.
void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    // Shifts the epoch to a March 1st so that the leap day ends each year; an era is 400 years of
    // 146097 days. Traced for z = 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so d 1,
    // m 1, and y 1969 + 1 = 1970.
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// Writes a sign, zeros up to `width` digits, then the digits, and returns the position after them:
// value 7 at width 2 gives "07", and 2024 at width 2 stays "2024".
char16_t* putDigits(char16_t* out, qint64 value, int width) {
    char16_t digits[20];
    int n = 0;
    qint64 v = value < 0 ? -value : value;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    if (value < 0)
        *out++ = u'-';
    // The padding counts digits only, so a sign makes the field one wider.
    for (int i = n; i < width; ++i)
        *out++ = u'0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Only the first occurrence counts: "a (Full)" is true, but for "a (Full) (Full)" the first match
// ends before the last character, so it is false.
bool endsWithMarker(const QString& name, const QString& marker) {
    const qsizetype at = name.indexOf(marker);
    return at >= 0 && at + marker.size() == name.size();
}

} // namespace

namespace {

// Simple case folding of one code point, ASCII without the table look-up.
char32_t foldedAt(const QString& text, qsizetype& i) {
    // Advances `i` past one code unit, or past two for a surrogate pair, so callers walk a string
    // by code points.
    const char16_t c = text.at(i).unicode();
    ++i;
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char32_t(c + 32) : char32_t(c);
    char32_t code = c;
    // A surrogate without its partner is folded as a code of its own.
    if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
        code = QChar::surrogateToUcs4(c, text.at(i++).unicode());
    return QChar::toCaseFolded(code);
}

uint64_t foldedHash(const QString& text) {
    // FNV-1a over folded code points, so two spellings that differ only in case hash alike.
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (qsizetype i = 0; i < text.size();) {
        hash ^= foldedAt(text, i);
        hash *= 1099511628211ull;
    }
    // Mixes the high bits into the low ones, which pick the starting slot; the high half is also
    // kept as the slot's tag.
    return hash ^ (hash >> 29);
}

bool foldedEqual(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    // Both strings must run out together: "ab" against "abc" is false although every compared code
    // point matched.
    while (i < a.size() && j < b.size())
        if (foldedAt(a, i) != foldedAt(b, j))
            return false;
    return i == a.size() && j == b.size();
}

} // namespace

// Re-encodes each folded code point, using a surrogate pair above the first plane, so
// Key("ReadMe.TXT") equals Key("readme.txt").
QString TCatalogueList::Key(const QString& line) {
    QString key;
    key.reserve(line.size());
    for (qsizetype i = 0; i < line.size();) {
        const char32_t c = foldedAt(line, i);
        if (QChar::requiresSurrogates(c)) {
            key += QChar(QChar::highSurrogate(c));
            key += QChar(QChar::lowSurrogate(c));
        } else {
            key += QChar(char16_t(c));
        }
    }
    return key;
}

TCatalogueList::TCatalogueList(const QStringList& lines) {
    m_lines.reserve(lines.size());
    m_hashes.reserve(std::size_t(lines.size()));
    m_indexed.reserve(std::size_t(lines.size()));
    // Sized for all of them at once: growing on the way would rehash every entry again.
    std::size_t size = 16;
    // The table stays at most half full: 1000 lines need at least 2002 slots, so it goes from 16
    // to 2048, and Append never grows it during construction.
    while (size < std::size_t(lines.size() + 1) * 2)
        size *= 2;
    m_table.assign(size, Slot{});
    for (const QString& line : lines)
        Append(line);
}

// Linear probing from the low bits of the hash. The cheap tag and full-hash checks come before the
// folded compare. The loop ends because the table always keeps empty slots.
std::size_t TCatalogueList::Find(const QString& line, uint64_t hash) const {
    const auto tag = uint32_t(hash >> 32);
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t slot = std::size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const Slot& entry = m_table[slot];
        if (entry.index == kEmpty)
            return slot;
        if (entry.index >= 0 && entry.tag == tag && m_hashes[std::size_t(entry.index)] == hash &&
            foldedEqual(m_lines.at(entry.index), line))
            return slot;
    }
}

// Rehashes from the stored hashes, so no text is folded again; a cleared list gets 16 slots.
void TCatalogueList::Grow() {
    std::vector<Slot> old = std::move(m_table);
    m_table.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    m_used = 0;
    const std::size_t mask = m_table.size() - 1;
    for (const Slot& entry : old) {
        if (entry.index < 0)
            continue;
        std::size_t slot = std::size_t(m_hashes[std::size_t(entry.index)]) & mask;
        while (m_table[slot].index != kEmpty)
            slot = (slot + 1) & mask;
        m_table[slot] = entry;
        ++m_used;
    }
}

uint64_t TCatalogueList::Hash(const QString& line) {
    return foldedHash(line);
}

void TCatalogueList::Append(const QString& line) {
    const uint64_t hash = Hash(line);
    // Grows before inserting so that at least half the slots stay empty after this entry.
    if (std::size_t(m_used + 1) * 2 > m_table.size())
        Grow();
    const std::size_t slot = Find(line, hash);
    // Only the first occurrence is indexed: that is the one a linear search would find.
    const bool first = m_table[slot].index == kEmpty;
    if (first) {
        m_table[slot] = Slot{int32_t(m_lines.size()), uint32_t(hash >> 32)};
        ++m_used;
    }
    m_lines.append(line);
    m_hashes.push_back(hash);
    m_indexed.push_back(first);
}

qsizetype TCatalogueList::IndexOf(const QString& line, uint64_t hash) const {
    // A default or cleared list has no table, and Find masks with its size minus one, so it must
    // not probe an empty vector.
    if (m_table.empty())
        return -1;
    // An empty slot holds kEmpty, which is the -1 for "not found".
    return m_table[Find(line, hash)].index;
}

qsizetype TCatalogueList::IndexOf(const QString& line, uint64_t hash, qsizetype hint) const {
    // The first entry of its text, spelled exactly as `line`: the one the table would give.
    if (hint >= 0 && hint < m_lines.size() && m_indexed[std::size_t(hint)] &&
        m_hashes[std::size_t(hint)] == hash && m_lines.at(hint) == line)
        return hint;
    // A hint that is out of range, not first, or spelled in another case falls back to the probe.
    return IndexOf(line, hash);
}

void TCatalogueList::Clear() {
    m_lines.clear();
    m_hashes.clear();
    m_indexed.clear();
    // With the table gone, IndexOf gives -1 until the next Append grows it to 16 slots.
    m_table.clear();
    m_used = 0;
}

QString KindMarker(TBackupType type) {
    switch (type) {
    case btSync:
        return kMarkerSync;
    case btFull:
        return kMarkerFull;
    case btInc:
        return kMarkerIncremental;
    }
    // A value outside the three kinds gets the mirror marker, matching KindOfMarker's fallback.
    return kMarkerSync;
}

TBackupType KindOfMarker(const QString& marker) {
    if (marker == kMarkerFull)
        return btFull;
    if (marker == kMarkerIncremental)
        return btInc;
    return btSync;
}

bool IsFullSetName(const QString& name) {
    return endsWithMarker(name, kMarkerFull);
}

bool IsIncrementalSetName(const QString& name) {
    return endsWithMarker(name, kMarkerIncremental);
}

QString SetName(const QDateTime& start, bool full) {
    // Semicolons stand for the time's colons, and the marker supplies the closing parenthesis, so
    // a full set started at 14:05:09 ends in "14;05;09 (Full)".
    return start.toString(QStringLiteral("yyyy-MM-dd HH;mm;ss")) + QStringLiteral(" (") +
           (full ? kMarkerFull : kMarkerIncremental);
}

QString TimeSeparator(const QLocale& locale) {
    // The character after the hours in the locale's time format.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    // Skips to the first run of hour letters; the character right after it is the separator.
    while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    // "HH.mm" gives "."; a letter, digit or quoted literal after the hours, or no hours at all,
    // gives ":".
    if (i < format.size() && !format[i].isLetterOrNumber() && format[i] != QLatin1Char('\''))
        return QString(format[i]);
    return QStringLiteral(":");
}

qint64 TTimeText::OffsetMs(qint64 msUtc) {
    // The 512 cache entries are direct-mapped by quarter-hour number; a negative number wraps in
    // the size_t conversion but still gives an index in range.
    const qint64 bucket = floorDiv(msUtc, kBucketMs);
    Bucket& cached = m_buckets[std::size_t(bucket) % m_buckets.size()];
    if (cached.bucket != bucket) {
        cached.bucket = bucket;
        cached.offsetMs = localOffsetMs(bucket * kBucketMs);
        // A bucket is uniform when its first and last millisecond share an offset. Otherwise a
        // transition lies inside it, and every time in it asks the zone itself.
        cached.uniform = localOffsetMs(bucket * kBucketMs + kBucketMs - 1) == cached.offsetMs;
    }
    return cached.uniform ? cached.offsetMs : localOffsetMs(msUtc);
}

QString TTimeText::operator()(qint64 lastWriteMsUtc) {
    const QString& text = Scratch(lastWriteMsUtc);
    // A string of its own, built from the scratch characters, so the next Scratch call leaves it
    // unchanged.
    return QString(text.constData(), text.size());
}

const QString& TTimeText::Scratch(qint64 lastWriteMsUtc) {
    m_scratch.resize(0); // keeps the buffer
    Write(lastWriteMsUtc, m_scratch);
    return m_scratch;
}

void TTimeText::Write(qint64 lastWriteMsUtc, QString& out) {
    const qint64 local = lastWriteMsUtc + OffsetMs(lastWriteMsUtc);
    // Flooring keeps `ms` within 0 to one day even before 1970.
    const qint64 days = floorDiv(local, kMsPerDay);
    qint64 ms = local - days * kMsPerDay;
    qint64 year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    const qint64 hour = ms / 3600000;
    ms -= hour * 3600000;
    const qint64 minute = ms / 60000;
    ms -= minute * 60000;
    const qint64 second = ms / 1000;
    ms -= second * 1000;

    // Written in place: this runs for every file of every run.
    out.resize(48 + 3 * m_separator.size());
    char16_t* const start = reinterpret_cast<char16_t*>(out.data());
    char16_t* p = start;
    auto separator = [&] {
        for (QChar c : m_separator)
            *p++ = c.unicode();
    };
    p = putDigits(p, year, 4);
    *p++ = u'-';
    p = putDigits(p, month, 2);
    *p++ = u'-';
    p = putDigits(p, day, 2);
    *p++ = u' ';
    p = putDigits(p, hour, 2);
    separator();
    p = putDigits(p, minute, 2);
    separator();
    p = putDigits(p, second, 2);
    separator();
    p = putDigits(p, ms, 3);
    out.resize(p - start);
}

SystemError WriteListFile(const QString& path, const QStringList& lines) {
    return WriteListFile(path, [&lines](TTextFileWriter& out) {
        for (const QString& line : lines)
            out.Line(line);
    });
}

SystemError WriteListFile(const QString& path, const std::function<void(TTextFileWriter&)>& lines) {
    // Both overloads end here, so every list is written by the same text writer.
    return WriteTextFile(*Platform::current().fileSystem, ExtendedLengthPath(path, false), lines);
}

bool ReadListFile(const QString& path, QStringList& lines) {
    QByteArray content;
    if (Platform::current()
            .fileSystem->readWholeFile(ExtendedLengthPath(path, false), content)
            .failed())
        return false;
    // `lines` changes only when the read succeeded; on failure it keeps its old content.
    lines = TextFileLines(content);
    return true;
}

TListState SetListState(const QByteArray& content, QStringList& lines) {
    lines.clear();
    static constexpr QByteArrayView kMark("\xEF\xBB\xBF");
    if (!content.startsWith(kMark))
        return TListState::Damaged;
    // After the mark, a U+FEFF is the first character of a name, not a second mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(QByteArrayView(content).sliced(kMark.size()));
    if (decoder.hasError())
        return TListState::Damaged;
    // A file of only the mark is a sound, empty list.
    if (text.isEmpty())
        return TListState::Sound;
    if (!text.endsWith(QStringLiteral("\r\n")))
        return TListState::Damaged;
    // The final CR LF is dropped first, so the split leaves no empty last entry.
    lines = text.first(text.size() - 2).split(QStringLiteral("\r\n"));
    // Names never hold a line break: one that does is a damaged line end.
    for (const QString& line : std::as_const(lines)) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            lines.clear();
            return TListState::Damaged;
        }
    }
    return TListState::Sound;
}

TListState ReadSetList(const QString& path, QStringList& lines) {
    lines.clear();
    QByteArray content;
    bool opened = false;
    const SystemError error = Platform::current().fileSystem->readWholeFile(
        ExtendedLengthPath(path, false), content, &opened);
    if (error.failed())
        return opened ? TListState::Damaged : TListState::Missing;
    return SetListState(content, lines);
}

void TSetListCheck::Add(QByteArrayView piece) {
    if (m_damaged || piece.isEmpty())
        return;
    // The byte-order mark first, which may itself come in pieces.
    while (m_seen < 3 && !piece.isEmpty()) {
        // The mark bytes are taken one at a time, so a mark split across pieces is judged once all
        // three have come.
        m_mark[m_seen++] = piece.front();
        piece = piece.sliced(1);
        if (m_seen == 3 && QByteArrayView(m_mark, 3) != QByteArrayView("\xEF\xBB\xBF")) {
            m_damaged = true;
            return;
        }
    }
    if (piece.isEmpty())
        return;
    // Counts the bytes after the mark too, so Result can tell a mark-only file from a longer one.
    m_seen += piece.size();
    // A line break is CR LF and nothing else: names never hold one.
    for (const char c : piece) {
        // Damaged on an LF without a CR before it, or anything but an LF after a CR: "a\rb" and
        // "a\n" both fail.
        if (m_afterCr != (c == '\n')) {
            m_damaged = true;
            return;
        }
        m_afterCr = c == '\r';
    }
    // Each piece overwrites this, so it ends up describing the last byte of the file.
    m_endsWithLf = piece.back() == '\n';
    // The decoder keeps its state between pieces, so a UTF-8 sequence split across two pieces
    // still decodes; the decoded text is thrown away.
    m_scratch.resize(m_decoder.requiredSpace(piece.size()));
    m_decoder.appendToBuffer(m_scratch.data(), piece);
    m_damaged = m_decoder.hasError();
}

TListState TSetListCheck::Result() {
    // Fewer than three bytes cannot hold the mark.
    if (m_damaged || m_seen < 3)
        return TListState::Damaged;
    if (m_seen == 3)
        return TListState::Sound;
    // Ending in CR LF, the text cannot end inside a UTF-8 sequence: the CR would have broken it.
    return m_endsWithLf ? TListState::Sound : TListState::Damaged;
}

TListState CheckSetList(const QString& path) {
    SystemError error;
    bool opened = false;
    const std::unique_ptr<IPieceReader> file = Platform::current().fileSystem->readInPieces(
        ExtendedLengthPath(path, false), error, &opened);
    if (!file)
        return opened ? TListState::Damaged : TListState::Missing;
    // Pieces of 1 MiB: a file of 2.5 MiB takes three reads, and a failed read makes it Damaged.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    TSetListCheck check;
    QByteArray piece;
    for (qint64 offset = 0; offset < file->size(); offset += kPiece) {
        piece.resize(0);
        if (file->readAt(offset, kPiece, piece).failed())
            return TListState::Damaged;
        check.Add(piece);
    }
    return check.Result();
}

bool IsSetFolderName(const QString& name) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2};\\d{2};\\d{2} \\("));
    // The pattern anchors only the start; the marker test requires the kind to end the name, so
    // "... (Full) CANCELED" is rejected.
    return stamp.match(name).hasMatch() && (IsFullSetName(name) || IsIncrementalSetName(name));
}

namespace {

bool ListBelow(IFileSystem& fs, const QString& folder, const QString& relative, QStringList& files,
               QStringList& dirs, QStringList* unreadable, std::vector<qint64>* sizes) {
    std::vector<DirectoryEntry> entries;
    const SystemError error = fs.listDirectory(
        ExtendedLengthPath(folder, true), [&](const DirectoryEntry& e) { entries.push_back(e); });
    if (error.failed()) {
        if (unreadable)
            *unreadable << relative;
        return false;
    }
    // Sorted so the walk order matches the folder lister's.
    TFolderLister::Sort(entries);
    bool complete = true;
    for (const DirectoryEntry& entry : entries) {
        // Links are neither listed nor followed.
        if (entry.isLink())
            continue;
        const QString path =
            relative.isEmpty() ? entry.name : relative + QLatin1Char('\\') + entry.name;
        if (entry.isDirectory()) {
            dirs << path;
            // The recursive call comes before `&& complete`, so later folders are still walked
            // after a failure.
            complete = ListBelow(fs, folder + QLatin1Char('\\') + entry.name, path, files, dirs,
                                 unreadable, sizes) &&
                       complete;
        } else if (!relative.isEmpty() ||
                   (entry.name != kCopiedFilesFile && entry.name != kCreatedDirsFile &&
                    entry.name != kRemovedFilesFile && entry.name != kRemovedDirsFile &&
                    entry.name != kSetListSumsFile && entry.name != kSetHashesFile &&
                    entry.name != kStartFlagFile)) {
            files << path;
            if (sizes)
                sizes->push_back(entry.size);
        }
    }
    return complete;
}

} // namespace

bool ListSetFolder(const QString& folder, QStringList& files, QStringList& dirs,
                   QStringList* unreadable, std::vector<qint64>* sizes) {
    // The outputs are cleared first so that nothing from an earlier call remains; if the top
    // folder fails, `unreadable` gets "".
    files.clear();
    dirs.clear();
    if (unreadable)
        unreadable->clear();
    if (sizes)
        sizes->clear();
    return ListBelow(*Platform::current().fileSystem, folder, QString(), files, dirs, unreadable,
                     sizes);
}

} // namespace zembra
