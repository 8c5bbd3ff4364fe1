#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace zembra {

// Building the plain content of a settings file: little-endian fields without padding; a text is
// a 32-bit count of UTF-16 code units and the units, a string list a count and its texts.
// Given a sink, the writer hands its bytes on in pieces of about `piece` bytes as it goes, so a
// large file is never held whole; Flush hands on the rest.
class TBinaryWriter {
public:
    using TSink = std::function<void(QByteArrayView bytes)>;

    TBinaryWriter() = default;
    explicit TBinaryWriter(TSink sink, qsizetype piece = qsizetype(1) << 20)
        : m_sink(std::move(sink)), m_piece(piece) {}

    void Int32(int32_t value);
    void Int64(int64_t value);
    void Double(double value);
    void Bool(bool value) { Byte(value ? 1 : 0); }
    void Byte(uint8_t value) {
        m_bytes.append(char(value));
        Wrote();
    }
    void Text(const QString& text);
    // The same text given as UTF-8.
    void TextFromUtf8(QByteArrayView utf8);
    void List(const QStringList& list);
    // Room for `bytes` more: a large catalogue is written without growing (and copying) the
    // buffer on the way.
    void Reserve(qsizetype bytes) { m_bytes.reserve(m_bytes.size() + bytes); }
    // The bytes List(list) writes.
    static qsizetype ListSize(const QStringList& list);

    const QByteArray& Bytes() const { return m_bytes; }
    QByteArray TakeBytes() { return std::move(m_bytes); }
    // Hands the bytes held to the sink.
    void Flush();

private:
    void Wrote() {
        if (m_sink && m_bytes.size() >= m_piece)
            Flush();
    }

    QByteArray m_bytes;
    TSink m_sink;
    qsizetype m_piece = 0;
};

// A field that runs past the end of the data, or a count that cannot be right.
class TReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading the plain content of a settings file. Every read checks the bytes that remain, so a
// damaged or hostile file ends in TReadError, never in a crash or a huge allocation.
class TBinaryReader {
public:
    explicit TBinaryReader(const QByteArray& bytes)
        : m_data(bytes.constData()), m_held(bytes.size()), m_total(bytes.size()) {}
    // A content of `total` bytes pulled in pieces as it is read: `source(into, n)` appends the
    // next `n` bytes (never more than remain); false when they cannot be had.
    using TSource = std::function<bool(QByteArray& into, qsizetype n)>;
    TBinaryReader(qsizetype total, TSource source) : m_total(total), m_source(std::move(source)) {}

    int32_t Int32();
    int64_t Int64();
    double Double();
    bool Bool() { return Byte() != 0; }
    uint8_t Byte();
    QString Text();
    // Reads a list; each text is appended to `into` as it is read.
    void AppendList(QStringList& into);
    // A list's texts handed one by one to `each`, for a caller that keeps them its own way.
    template <typename Each>
    void ListTexts(Each&& each) {
        const int32_t count = ListCount();
        for (int32_t i = 0; i < count; ++i)
            each(Text());
    }
    QStringList List() {
        QStringList list;
        AppendList(list);
        return list;
    }

    qsizetype Remaining() const { return m_total - m_before - m_pos; }

private:
    // A list's count, checked against the data left.
    int32_t ListCount();
    const char* Take(qsizetype n);
    void Refill(qsizetype n);

    const char* m_data = nullptr;
    qsizetype m_held = 0;   // bytes at m_data
    qsizetype m_pos = 0;    // read of them
    qsizetype m_before = 0; // bytes read before them
    qsizetype m_total = 0;
    QByteArray m_buffer;
    TSource m_source;
};

} // namespace zembra
