#include "platform/HostNames.h"

#include <array>

namespace zembra {

namespace {

constexpr char16_t kMapBase = 0xF000;

// The ASCII characters a dialect name cannot hold ('/' never stands in a host name).
constexpr std::array<bool, 128> makeMappedTable() {
    std::array<bool, 128> table{};
    for (int c = 1; c < 0x20; ++c)
        table[std::size_t(c)] = true;
    for (char c : {'"', '*', ':', '<', '>', '?', '\\', '|'})
        table[std::size_t(c)] = true;
    return table;
}
constexpr std::array<bool, 128> kMapped = makeMappedTable();

// The code point of the valid UTF-8 sequence at `p` and its length, or 0 for a byte that
// starts none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut
// short).
int validSequence(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char b = *p;
    int length = 0;
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool isMapCodePoint(char32_t cp) {
    return cp >= kMapBase && cp <= kMapBase + 0xFF;
}

} // namespace

namespace {

QString toDialect(const char* bytes, qsizetype size, bool keepMapped) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = p + size;
    QString text;
    text.reserve(size);
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            text.append(QChar(kMapped[b] ? char16_t(kMapBase + b) : char16_t(b)));
            ++p;
            continue;
        }
        char32_t cp = 0;
        const int length = validSequence(p, end, cp);
        // A host name that holds the mapping's own code points is read byte by byte, so that it
        // comes back exactly; on a share they are the mapped characters themselves.
        if (length == 0 || (!keepMapped && isMapCodePoint(cp))) {
            text.append(QChar(char16_t(kMapBase + b)));
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            text.append(QChar(char16_t(0xD800 + (v >> 10))));
            text.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
        } else {
            text.append(QChar(char16_t(cp)));
        }
        p += length;
    }
    return text;
}

} // namespace

QString hostToDialect(const char* bytes, qsizetype size) {
    return toDialect(bytes, size, false);
}

QString shareToDialect(const char* bytes, qsizetype size) {
    QString name = toDialect(bytes, size, true);
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const char16_t u = name[i].unicode();
        if (u != kMapBase + '.' && u != kMapBase + ' ')
            break;
        name[i] = QChar(char16_t(u - kMapBase));
    }
    return name;
}

QByteArray dialectToShare(QStringView name) {
    // A Windows server drops the dots and blanks at the end of a name; they go mapped too.
    qsizetype keep = name.size();
    while (keep > 0 && (name[keep - 1] == QLatin1Char('.') || name[keep - 1] == QLatin1Char(' ')))
        --keep;
    if (keep == name.size())
        return name.toUtf8();
    QString mapped = name.toString();
    for (qsizetype i = keep; i < mapped.size(); ++i)
        mapped[i] = QChar(char16_t(kMapBase + mapped[i].unicode()));
    return mapped.toUtf8();
}

QByteArray dialectToHost(QStringView text) {
    bool plain = true;
    for (QChar c : text)
        if (isMapCodePoint(c.unicode())) {
            plain = false;
            break;
        }
    if (plain)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!isMapCodePoint(u))
            continue;
        const char16_t value = u - kMapBase;
        if (value >= 0x80 || kMapped[value]) {
            bytes.append(text.mid(runStart, i - runStart).toUtf8());
            bytes.append(char(value));
            runStart = i + 1;
        }
    }
    bytes.append(text.mid(runStart).toUtf8());
    return bytes;
}

QString hostTextToDialect(QStringView text, QStringView keep) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        result.append(u < 0x80 && kMapped[u] && !keep.contains(c) ? QChar(char16_t(kMapBase + u))
                                                                  : c);
    }
    return result;
}

QString dialectToShown(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char16_t value = u - kMapBase;
        result.append(isMapCodePoint(u) && value >= 0x20 && value < 0x80 && kMapped[value]
                          ? QChar(value)
                          : c);
    }
    return result;
}

} // namespace zembra
