/*
 * Writes and reads a set's hash list: a header line, one "hash;size;path" line for each file, and
 * a closing "seal;" line holding a digest of every line before it. TSetHashesWriter feeds each
 * line and its line end into the running seal as it writes it, so Seal must come last.
 * ReadSetHashes checks the leading mark and the seal before it parses any line, and it clears
 * `hashes` on any fault.
 */
#include "engine/uSetHashes.h"

namespace zembra {

namespace {

const QByteArray kHashesHeader = QByteArrayLiteral("XXH3-128");
const QByteArray kSealPrefix = QByteArrayLiteral("seal;");
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kMark = QByteArrayLiteral("\xEF\xBB\xBF");

} // namespace

TSetHashesWriter::TSetHashesWriter(TTextFileWriter& out) : m_out(out) {
    m_seal.start();
    Line(kHashesHeader);
}

void TSetHashesWriter::Line(QByteArrayView utf8) {
    // The line end is sealed too, so the digest covers the same bytes the reader later checks.
    m_seal.add(utf8.data(), size_t(utf8.size()));
    m_seal.add(kLineEnd.constData(), size_t(kLineEnd.size()));
    m_out.Line(utf8);
}

void TSetHashesWriter::Add(QByteArrayView relativeUtf8, const TStoredHash& stored) {
    QByteArray line = stored.Hash.hex().toLatin1();
    line += ';';
    line += QByteArray::number(stored.Size);
    line += ';';
    line += relativeUtf8;
    Line(QByteArrayView(line));
}

void TSetHashesWriter::Seal() {
    // Written past Line, so the seal line is not part of its own seal.
    m_out.Line(QByteArrayView(kSealPrefix + m_seal.digest().hex().toLatin1()));
}

bool ReadSetHashes(const QByteArray& content, QHash<QString, TStoredHash>& hashes) {
    hashes.clear();
    if (!IsWholeTextFile(content) || !content.startsWith(kMark))
        return false;
    const QByteArrayView body = QByteArrayView(content).sliced(kMark.size());
    // The seal is the last line; what comes before it is what it seals.
    const qsizetype sealAt = body.chopped(kLineEnd.size()).lastIndexOf(kLineEnd);
    if (sealAt < 0)
        return false;
    const QByteArrayView sealed = body.first(sealAt + kLineEnd.size());
    const QByteArrayView sealLine = body.sliced(sealed.size()).chopped(kLineEnd.size());
    FileHash seal;
    if (!sealLine.startsWith(kSealPrefix) ||
        !FileHash::fromHex(QString::fromLatin1(sealLine.sliced(kSealPrefix.size())), seal) ||
        fileHashOf(sealed) != seal)
        return false;
    qsizetype at = 0;
    bool first = true;
    while (at < sealed.size()) {
        // Sealed text ends in a line end, so every line finds one.
        const qsizetype end = sealed.indexOf(kLineEnd, at);
        const QByteArrayView line = sealed.sliced(at, end - at);
        at = end + kLineEnd.size();
        if (first) {
            first = false;
            if (line != kHashesHeader) {
                hashes.clear();
                return false;
            }
            continue;
        }
        const qsizetype hashEnd = line.indexOf(';');
        const qsizetype second = hashEnd < 0 ? -1 : line.indexOf(';', hashEnd + 1);
        TStoredHash stored;
        bool sized = false;
        if (second < 0 ||
            !FileHash::fromHex(QString::fromLatin1(line.first(hashEnd)), stored.Hash)) {
            hashes.clear();
            return false;
        }
        stored.Size =
            line.sliced(hashEnd + 1, second - hashEnd - 1).toByteArray().toLongLong(&sized);
        const QString path = QString::fromUtf8(line.sliced(second + 1));
        if (!sized || stored.Size < 0 || path.isEmpty()) {
            hashes.clear();
            return false;
        }
        // A path listed twice keeps its last line.
        hashes.insert(path, stored);
    }
    return !first;
}

} // namespace zembra
