#pragma once

// An independent reader of the settings files, written from their documented layout alone and
// kept apart from the program's own reader, so that the two can check each other.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zembra::test {

// Undoes the storage form: every bit inverted, then the keyed stream (key 101, 19999, 9036)
// whose running key is driven by the plain byte.
inline std::vector<uint8_t> PlainBytesOf(const QByteArray& stored) {
    std::vector<uint8_t> out(size_t(stored.size()));
    uint32_t key = 9036;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t scrambled = uint8_t(~uint8_t(stored[qsizetype(i)]));
        const uint8_t plain = uint8_t(scrambled ^ uint8_t((key >> 8) & 0xFF));
        out[i] = plain;
        key = ((((plain + (key & 0xFF)) & 0xFF) * 101u) + 19999u) & 0xFFFFu;
    }
    return out;
}

class PlainFields {
public:
    explicit PlainFields(std::vector<uint8_t> bytes) : m_b(std::move(bytes)) {}

    uint8_t u8() {
        need(1);
        return m_b[m_at++];
    }
    bool boolean() { return u8() != 0; }
    int32_t i32() {
        need(4);
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | m_b[m_at + size_t(k)];
        m_at += 4;
        return int32_t(v);
    }
    int64_t i64() {
        need(8);
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k)
            v = (v << 8) | m_b[m_at + size_t(k)];
        m_at += 8;
        return int64_t(v);
    }
    double f64() {
        const int64_t bits = i64();
        double d = 0;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    QString text() {
        const int32_t n = i32();
        need(size_t(n) * 2);
        QString s;
        for (int32_t k = 0; k < n; ++k) {
            s.append(QChar(char16_t(m_b[m_at] | (m_b[m_at + 1] << 8))));
            m_at += 2;
        }
        return s;
    }
    QStringList list() {
        const int32_t n = i32();
        QStringList l;
        for (int32_t k = 0; k < n; ++k)
            l << text();
        return l;
    }
    size_t remaining() const { return m_b.size() - m_at; }

private:
    void need(size_t n) const {
        if (m_at + n > m_b.size())
            throw std::out_of_range("past the end");
    }
    std::vector<uint8_t> m_b;
    size_t m_at = 0;
};

} // namespace zembra::test
