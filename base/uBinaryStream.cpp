/*
 * Encodes and decodes the little-endian settings format. The writer buffers fields and, given a
 * sink, flushes whenever the piece size is reached. The reader takes each field through Take,
 * which checks the bytes left and refills from a streamed source. Both sides must handle fields in
 * one order.
 */
#include "base/uBinaryStream.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace zembra {

void TBinaryWriter::Int32(int32_t value) {
    char buf[4];
    qToLittleEndian(value, buf);
    m_bytes.append(buf, 4);
    Wrote();
}

void TBinaryWriter::Int64(int64_t value) {
    char buf[8];
    qToLittleEndian(value, buf);
    m_bytes.append(buf, 8);
    Wrote();
}

// The double's bit pattern goes out as an Int64, so Double reads it back bit for bit.
void TBinaryWriter::Double(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Int64(int64_t(bits));
}

void TBinaryWriter::Text(const QString& text) {
    Int32(int32_t(text.size()));
    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + text.size() * 2);
    char* out = m_bytes.data() + start;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(out, text.constData(), std::size_t(text.size()) * 2);
    } else {
        for (QChar c : text) {
            qToLittleEndian<quint16>(c.unicode(), out);
            out += 2;
        }
    }
    Wrote();
}

void TBinaryWriter::TextFromUtf8(QByteArrayView utf8) {
    // ASCII, as most names are, widens in place; anything else goes through a string.
    for (const char c : utf8) {
        // A byte at or above 0x80 belongs to a multi-byte sequence, so the whole text is decoded
        // instead.
        if (uchar(c) >= 0x80) {
            Text(QString::fromUtf8(utf8));
            return;
        }
    }
    Int32(int32_t(utf8.size()));
    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + utf8.size() * 2);
    char* out = m_bytes.data() + start;
    // Each ASCII byte becomes one little-endian UTF-16 unit: 0x41 is written as 0x41 0x00.
    for (const char c : utf8) {
        *out++ = c;
        *out++ = 0;
    }
    Wrote();
}

void TBinaryWriter::Flush() {
    // Without a sink the bytes stay for Bytes or TakeBytes; an empty buffer sends nothing.
    if (!m_sink || m_bytes.isEmpty())
        return;
    m_sink(m_bytes);
    // The buffer keeps its room for the next piece.
    m_bytes.resize(0);
}

qsizetype TBinaryWriter::ListSize(const QStringList& list) {
    // A list of one 2-unit text takes 4 + 4 + 4 = 12 bytes: the list count, the text count, then
    // the units.
    qsizetype bytes = 4;
    for (const QString& text : list)
        bytes += 4 + text.size() * 2;
    return bytes;
}

void TBinaryWriter::List(const QStringList& list) {
    Int32(int32_t(list.size()));
    for (const QString& text : list)
        Text(text);
}

const char* TBinaryReader::Take(qsizetype n) {
    // Checked against the whole content, so a bad length throws before the source is asked for
    // anything.
    if (n < 0 || n > Remaining())
        throw TReadError("field runs past the end of the data");
    if (m_pos + n > m_held)
        Refill(n);
    const char* at = m_data + m_pos;
    m_pos += n;
    return at;
}

void TBinaryReader::Refill(qsizetype n) {
    // The unread bytes move to the front, and at least a piece more follows them.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    const qsizetype unread = m_held - m_pos;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(unread));
        m_buffer.resize(unread);
    }
    m_before += m_pos;
    m_pos = 0;
    // Asks for what the field lacks, but at least a mebibyte and never beyond the end: with 10
    // unread, n = 20 and 500 bytes still unfetched, it asks for 500.
    const qsizetype more = std::min(std::max(n - unread, kPiece), m_total - m_before - unread);
    // The source must append exactly that many bytes; a short or failed read throws TReadError.
    if (!m_source || !m_source(m_buffer, more) || m_buffer.size() != unread + more)
        throw TReadError("the file could not be read to its end");
    m_data = m_buffer.constData();
    m_held = m_buffer.size();
}

int32_t TBinaryReader::Int32() {
    return qFromLittleEndian<qint32>(Take(4));
}

int64_t TBinaryReader::Int64() {
    return qFromLittleEndian<qint64>(Take(8));
}

double TBinaryReader::Double() {
    const uint64_t bits = uint64_t(Int64());
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

uint8_t TBinaryReader::Byte() {
    return uint8_t(*Take(1));
}

QString TBinaryReader::Text() {
    const int32_t n = Int32();
    if (n < 0)
        throw TReadError("negative text length");
    // Take checks the n * 2 bytes first, so a huge count throws before a string is allocated.
    const char* at = Take(qsizetype(n) * 2);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        return QString(reinterpret_cast<const QChar*>(at), n);
    QString text(n, Qt::Uninitialized);
    for (int32_t i = 0; i < n; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(at + 2 * i));
    return text;
}

int32_t TBinaryReader::ListCount() {
    const int32_t count = Int32();
    // Each text takes at least its 4-byte count, which bounds an honest count by the data left.
    if (count < 0 || qsizetype(count) > Remaining() / 4)
        throw TReadError("impossible list count");
    return count;
}

void TBinaryReader::AppendList(QStringList& into) {
    const int32_t count = ListCount();
    into.reserve(into.size() + count);
    for (int32_t i = 0; i < count; ++i)
        into.append(Text());
}

} // namespace zembra
